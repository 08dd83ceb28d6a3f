// A stand-in StatusNotifierWatcher, as a desktop panel runs one: owns the watcher's name on the
// session bus and prints "registered <service> <sender>" for every item that registers.
// Prints "ready" once it owns the name; ends on SIGTERM.

#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <stdlib.h>

// Introspection XML for the only interface this program serves. main parses it and on_bus
// registers interfaces[0], so this interface must stay first in the node. Only the methods,
// properties and signal named here are dispatched to kVtable.
static const char kXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg name='service' type='s'/></signal>"
    "</interface></node>";

// Service strings from each RegisterStatusNotifierItem call, in arrival order. Duplicates are
// kept, and the array frees each string with g_free. They are read back as the
// RegisteredStatusNotifierItems property.
static GPtrArray* items;

static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  (void)path;
  (void)data;
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = NULL;
    // "&s" borrows the string from parameters rather than copying it, so it is duplicated before
    // being stored.
    g_variant_get(parameters, "(&s)", &service);
    g_ptr_array_add(items, g_strdup(service));
    printf("registered %s %s\n", service, sender);
    fflush(stdout);
    // A NULL destination broadcasts the signal. The path and interface are the ones the object was
    // registered under.
    g_dbus_connection_emit_signal(connection, NULL, "/StatusNotifierWatcher", interface,
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service), NULL);
  }
  // Every call gets an empty reply, RegisterStatusNotifierHost included; hosts are not recorded
  // anywhere.
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_property(GDBusConnection* connection, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* name, GError** error, gpointer data) {
  (void)connection;
  (void)sender;
  (void)path;
  (void)interface;
  (void)error;
  (void)data;
  // Reported as true whether or not any host ever registered.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // Given kXml, the only other name is RegisteredStatusNotifierItems. With nothing registered it
  // is an empty array. Passing items->len means pdata needs no NULL terminator.
  return g_variant_new_strv((const gchar* const*)items->pdata, (gssize)items->len);
}

// Method-call and get-property handlers only; there is no set handler, so the read-only properties
// in kXml are all that apply.
static const GDBusInterfaceVTable kVtable = {on_call, on_property, NULL, {0}};

static void on_bus(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)name;
  GDBusNodeInfo* node = data;
  // GLib calls the bus-acquired handler before the name is acquired, so the object is exported
  // before "ready" is printed.
  g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0], &kVtable, NULL, NULL,
                                    NULL);
}

static void on_acquired(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)name;
  (void)data;
  // Printed only once the name is owned, so a test reading stdout can start registering items.
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)data;
  fprintf(stderr, "sni_watcher: could not own %s\n", name);
  // Because of DO_NOT_QUEUE, a name that cannot be taken lands here, not in a wait queue, and the
  // process exits with status 1.
  exit(1);
}

static gboolean on_term(gpointer loop) {
  g_main_loop_quit(loop);
  // Only the first SIGTERM is handled; the loop ends and main returns 0.
  return G_SOURCE_REMOVE;
}

int main(void) {
  // Must exist before the loop runs, because on_call and on_property use it.
  items = g_ptr_array_new_with_free_func(g_free);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, on_term, loop);
  // node travels as the user data that on_bus reads back.
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus,
                 on_acquired, on_lost, node, NULL);
  g_main_loop_run(loop);
  return 0;
}
