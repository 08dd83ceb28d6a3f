// A stand-in desktop notification service, as a desktop runs one: owns
// org.freedesktop.Notifications on the session bus and prints one line per call of Notify:
//   notify <id> <replaces_id> <app_name> <summary> <body> <actions, comma-separated>
// tab-separated, with tabs, newlines and backslashes escaped as \t, \n and \\.
// A line "invoke <id> <action>" on standard input sends ActionInvoked for that notification,
// as a click does, then NotificationClosed. Prints "ready" once it owns the name; ends on SIGTERM.

#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Introspection data for the one interface. on_bus registers interfaces[0], so this must stay the
// node's first interface; Notify's eight inputs match the tuple that on_call unpacks.
static const char kXml[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    "</method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

static const char kPath[] = "/org/freedesktop/Notifications";
static const char kInterface[] = "org.freedesktop.Notifications";

// Set when the session bus connection arrives, and used by on_stdin to emit signals.
static GDBusConnection* bus;
// The last id handed out: the first new notification gets 1, and the next gets 2.
static guint32 last_id;

// Escaping keeps each record on one line, so the tab-separated fields cannot run into each other.
static void put_escaped(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p == '\t') fputs("\\t", stdout);
    else if (*p == '\n') fputs("\\n", stdout);
    else if (*p == '\\') fputs("\\\\", stdout);
    else putchar(*p);
  }
}

static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection;
  (void)sender;
  (void)path;
  (void)interface;
  (void)data;
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    GVariant* actions;
    // The & forms borrow strings from parameters, @as takes a reference that is dropped below, and
    // the two NULLs skip the hints and the timeout.
    g_variant_get(parameters, "(&su&s&s&s@asa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, NULL, NULL);
    // A nonzero replaces_id is reused as the id, and only a new notification advances last_id;
    // after ids 1 and 2, a call replacing 1 still answers 1.
    const guint32 id = replaces != 0 ? replaces : ++last_id;
    printf("notify\t%u\t%u\t", id, replaces);
    put_escaped(app);
    putchar('\t');
    put_escaped(summary);
    putchar('\t');
    put_escaped(body);
    putchar('\t');
    gsize n = 0;
    // The strings are borrowed from actions, so only the array itself is freed.
    const gchar** list = g_variant_get_strv(actions, &n);
    for (gsize i = 0; i < n; ++i) {
      if (i > 0) putchar(',');
      put_escaped(list[i]);
    }
    g_free(list);
    g_variant_unref(actions);
    putchar('\n');
    // Flushed on each call so that a reader on a pipe sees each line at once.
    fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const gchar* caps[] = {"actions", "body", NULL};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2"));
  } else {
    // CloseNotification gets an empty reply and changes nothing; no NotificationClosed is sent for
    // it.
    g_dbus_method_invocation_return_value(invocation, NULL);
  }
}

static const GDBusInterfaceVTable kVtable = {on_call, NULL, NULL, {0}};

static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)condition;
  (void)data;
  gchar* line = NULL;
  // End of input or a read error drops the watch; the service keeps running until SIGTERM.
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
  guint32 id = 0;
  char action[256] = "";
  // Lines other than "invoke <id> <action>" are ignored; the action is one word of at most 255
  // bytes.
  if (sscanf(line, "invoke %u %255s", &id, action) == 2) {
    // A NULL destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(bus, NULL, kPath, kInterface, "ActionInvoked", g_variant_new("(us)", id, action),
                                  NULL);
    g_dbus_connection_emit_signal(bus, NULL, kPath, kInterface, "NotificationClosed", g_variant_new("(uu)", id, 2),
                                  NULL);
    // Flushed before "invoked" is printed, so a reader of that line knows both signals have been
    // sent.
    g_dbus_connection_flush_sync(bus, NULL, NULL);
    printf("invoked %u %s\n", id, action);
    fflush(stdout);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

static void on_bus(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)name;
  GDBusNodeInfo* node = data;
  bus = connection;
  // The object is registered when the bus is acquired, before the name is owned, so a caller that
  // has seen "ready" already finds it.
  g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &kVtable, NULL, NULL, NULL);
}

static void on_acquired(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)name;
  (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)data;
  // Losing the name, or failing to get it, ends the process with status 1.
  fprintf(stderr, "notification_server: could not own %s\n", name);
  exit(1);
}

static gboolean on_term(gpointer loop) {
  // Quitting the loop lets main return status 0.
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(void) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, on_term, loop);
  // Standard input is file descriptor 0; watching G_IO_HUP as well makes end of input call
  // on_stdin too.
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP, on_stdin, NULL);
  // DO_NOT_QUEUE makes a name already owned elsewhere fail at once through on_lost instead of
  // waiting for it; node reaches on_bus as its user data.
  g_bus_own_name(G_BUS_TYPE_SESSION, kInterface, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus, on_acquired, on_lost,
                 node, NULL);
  g_main_loop_run(loop);
  return 0;
}
