/*
 * Serves the tray menu as a flat dbusmenu tree: a root with id 0 whose children are the items, id
 * n+1 being items_[n]. export_on builds a DbusObject whose method entries forward to member
 * functions. Replies are built on demand from the items' current text and enabled state. Clicks
 * are answered and flushed before on_clicked runs. A watched item's change sends
 * ItemsPropertiesUpdated once the object exists.
 */
#include "linux/dbusmenu.hpp"

#include <cstring>
#include <utility>

#include "linux/dbus/dbusmenu_xml.hpp"
#include "linux/glib_refs.hpp"

namespace shell::os {

namespace {

// An absent or empty list of names means every property; otherwise only names matching exactly are
// wanted.
bool wanted(GVariant* names, const char* name) {
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  const char* each = nullptr;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &each)) {
    if (std::strcmp(each, name) == 0) return true;
  }
  return false;
}

void refuse_unknown_id(const DbusCall& call, gint32 id) {
  call.refuse_arguments("unknown menu item " + std::to_string(id));
}

// Copies the integers of an ai variant out; an empty array gives an empty vector.
std::vector<gint32> id_list(GVariant* ids) {
  gsize count = 0;
  const auto* data = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
  return std::vector<gint32>(data, data + count);
}

GVariant* int_array(const std::vector<gint32>& ids) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids.data(), ids.size(), sizeof(gint32));
}

// Answers for the menu object's own properties; any other name gives null, which DbusObject turns
// into an unknown-property error.
GVariant* menu_property(std::string_view name) {
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

}  // namespace

// Doubles every underscore so none is taken as a mnemonic mark: "Save_as" becomes "Save__as".
std::string dbusmenu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

Result<std::unique_ptr<DbusMenu>> DbusMenu::export_on(GDBusConnection* connection, std::string path,
                                                      TrayMenuItems items, OnClicked on_clicked) {
  std::unique_ptr<DbusMenu> menu(new DbusMenu(std::move(items), std::move(on_clicked)));
  using Method = void (DbusMenu::*)(const DbusCall&);
  static constexpr std::pair<const char*, Method> kMethods[] = {
      {"GetLayout", &DbusMenu::get_layout},
      {"GetGroupProperties", &DbusMenu::get_group_properties},
      {"GetProperty", &DbusMenu::get_property},
      {"Event", &DbusMenu::event},
      {"EventGroup", &DbusMenu::event_group},
      {"AboutToShow", &DbusMenu::about_to_show},
      {"AboutToShowGroup", &DbusMenu::about_to_show_group},
  };
  // The lambdas keep the raw menu pointer. object_ is the menu's last member and is destroyed
  // first, so the registration ends before anything they use.
  DbusInterface served{dbus::kDbusMenuXml, {}, menu_property};
  for (const auto& [name, method] : kMethods) {
    served.methods.emplace(name, [self = menu.get(), method](const DbusCall& call) { (self->*method)(call); });
  }
  auto object = DbusObject::export_on(connection, std::move(path), std::move(served), "the tray menu");
  // On failure the half-built menu is destroyed here, and its destructor unwatches the items.
  if (!object) return object.error();
  menu->object_ = std::move(object.value());
  return menu;
}

DbusMenu::DbusMenu(TrayMenuItems items, OnClicked on_clicked)
    : items_(std::move(items)), on_clicked_(std::move(on_clicked)) {
  // Watches are added in item order, so watch_tokens_[i] belongs to items_[i], the pairing the
  // destructor relies on.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto id = static_cast<gint32>(i + 1);
    watch_tokens_.push_back(items_[i]->watch([this, id](const TrayMenuItem&) { item_changed(id); }));
  }
}

DbusMenu::~DbusMenu() {
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->unwatch(watch_tokens_[i]);
}

// Ids 0 through the item count are valid: with 3 items, 0 to 3 pass, while 4 and -1 fail.
bool DbusMenu::known(gint32 id) const { return id >= 0 && static_cast<std::size_t>(id) <= items_.size(); }

GVariant* DbusMenu::properties(gint32 id, GVariant* names) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // The root carries only children-display, which tells hosts its children form a submenu.
  if (id == 0) {
    if (wanted(names, "children-display")) {
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    return g_variant_builder_end(&builder);
  }
  // The bus id is the position plus one, so id 2 reads items_[1]; callers check known(id) first.
  const auto& item = items_[static_cast<std::size_t>(id - 1)];
  if (wanted(names, "label")) {
    g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(dbusmenu_label(item->text()).c_str()));
  }
  if (wanted(names, "enabled")) {
    g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(item->enabled()));
  }
  if (wanted(names, "visible")) g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
  // What screen readers say for the entry: its text as is, without the mnemonic escaping.
  if (wanted(names, "accessible-desc")) {
    g_variant_builder_add(&builder, "{sv}", "accessible-desc", g_variant_new_string(item->text().c_str()));
  }
  return g_variant_builder_end(&builder);
}

// Depth -1 means no limit, 0 means the node alone, and each level down subtracts one. GetLayout(0,
// 1, …) lists each item laid out with depth 0. Only the root ever gets children.
GVariant* DbusMenu::layout(gint32 id, gint32 depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      g_variant_builder_add(&children, "v", layout(static_cast<gint32>(i + 1), depth < 0 ? -1 : depth - 1, names));
    }
  }
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

void DbusMenu::get_layout(const DbusCall& call) {
  gint32 parent = 0;
  gint32 depth = 0;
  GVariant* names = nullptr;
  g_variant_get(call.parameters, "(ii@as)", &parent, &depth, &names);
  // Owns the names array taken with @as, so it is released on every return.
  const VariantPtr owned_names(names);
  if (!known(parent)) return refuse_unknown_id(call, parent);
  call.answer(g_variant_new("(u@(ia{sv}av))", kRevision, layout(parent, depth, names)));
}

void DbusMenu::get_group_properties(const DbusCall& call) {
  GVariant* ids = nullptr;
  GVariant* names = nullptr;
  g_variant_get(call.parameters, "(@ai@as)", &ids, &names);
  const VariantPtr owned_ids(ids);
  const VariantPtr owned_names(names);
  std::vector<gint32> wanted_ids = id_list(ids);
  // An empty id list asks for every node, root included: with 2 items that is ids 0, 1 and 2.
  if (wanted_ids.empty()) {
    for (std::size_t i = 0; i <= items_.size(); ++i) wanted_ids.push_back(static_cast<gint32>(i));
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
  for (gint32 id : wanted_ids) {
    // Unknown ids are left out of the answer rather than refused.
    if (known(id)) g_variant_builder_add(&builder, "(i@a{sv})", id, properties(id, names));
  }
  call.answer(g_variant_new("(a(ia{sv}))", &builder));
}

void DbusMenu::get_property(const DbusCall& call) {
  gint32 id = 0;
  const char* name = nullptr;
  g_variant_get(call.parameters, "(i&s)", &id, &name);
  if (!known(id)) return refuse_unknown_id(call, id);
  // properties returns a floating value; sinking it lets VariantPtr own it for the lookup, and
  // both are released on return.
  const VariantPtr all(g_variant_ref_sink(properties(id, nullptr)));
  const VariantPtr value(g_variant_lookup_value(all.get(), name, nullptr));
  if (!value) return call.refuse_arguments("menu item " + std::to_string(id) + " has no property " + name);
  call.answer(g_variant_new("(v)", value.get()));
}

void DbusMenu::event(const DbusCall& call) {
  gint32 id = 0;
  const char* event_id = nullptr;
  // The event data and timestamp are skipped by passing null for them.
  g_variant_get(call.parameters, "(i&s@vu)", &id, &event_id, nullptr, nullptr);
  if (!known(id)) return refuse_unknown_id(call, id);
  std::vector<std::string> chosen;
  choose(id, event_id, chosen);
  call.answer();
  tell_chosen(chosen);
}

void DbusMenu::event_group(const DbusCall& call) {
  const VariantPtr events(g_variant_get_child_value(call.parameters, 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, events.get());
  std::vector<gint32> unknown;
  std::vector<std::string> chosen;
  std::size_t count = 0;
  gint32 id = 0;
  const char* event_id = nullptr;
  while (g_variant_iter_next(&iter, "(i&s@vu)", &id, &event_id, nullptr, nullptr)) {
    ++count;
    if (known(id)) {
      choose(id, event_id, chosen);
    } else {
      unknown.push_back(id);
    }
  }
  // Only a non-empty batch where every id is unknown is refused. An empty batch gets an empty
  // idErrors list. A mixed batch reports the unknown ids and still acts on the rest.
  if (count > 0 && unknown.size() == count) return call.refuse_arguments("none of the menu items is known");
  call.answer(g_variant_new("(@ai)", int_array(unknown)));
  tell_chosen(chosen);
}

void DbusMenu::about_to_show(const DbusCall& call) {
  gint32 id = 0;
  g_variant_get(call.parameters, "(i)", &id);
  if (!known(id)) return refuse_unknown_id(call, id);
  // The layout never changes, so no item needs an update before it is shown.
  call.answer(g_variant_new("(b)", FALSE));
}

void DbusMenu::about_to_show_group(const DbusCall& call) {
  const VariantPtr ids(g_variant_get_child_value(call.parameters, 0));
  std::vector<gint32> unknown;
  for (gint32 id : id_list(ids.get())) {
    if (!known(id)) unknown.push_back(id);
  }
  // No id ever needs an update; unknown ids come back as idErrors, and the call is never refused.
  call.answer(g_variant_new("(@ai@ai)", int_array({}), int_array(unknown)));
}

void DbusMenu::choose(gint32 id, const char* event_id, std::vector<std::string>& chosen) const {
  // Only clicked events act, and the root cannot be chosen; other event ids are acknowledged and
  // ignored.
  if (std::strcmp(event_id, "clicked") != 0 || id == 0) return;
  const auto& item = items_[static_cast<std::size_t>(id - 1)];
  // A click on a disabled entry is dropped.
  if (item->enabled()) chosen.push_back(item->id());
}

void DbusMenu::tell_chosen(const std::vector<std::string>& chosen) {
  if (chosen.empty()) return;
  // The flush blocks until queued messages, the reply among them, are written, and only then do
  // the handlers run.
  object_->flush();
  for (const auto& item_id : chosen) on_clicked_(item_id);
}

void DbusMenu::item_changed(gint32 id) {
  // Watches fire from construction on, before export_on sets object_; until then there is nothing
  // to signal from.
  if (!object_) return;
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  GVariantBuilder label;
  g_variant_builder_init(&label, G_VARIANT_TYPE("a{sv}"));
  const auto& item = items_[static_cast<std::size_t>(id - 1)];
  // Only label and accessible-desc are resent, the two properties derived from the text. The
  // removed list stays empty.
  g_variant_builder_add(&label, "{sv}", "label", g_variant_new_string(dbusmenu_label(item->text()).c_str()));
  g_variant_builder_add(&label, "{sv}", "accessible-desc", g_variant_new_string(item->text().c_str()));
  g_variant_builder_add(&updated, "(ia{sv})", id, &label);
  GVariantBuilder removed;
  g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
  object_->emit("ItemsPropertiesUpdated", g_variant_new("(a(ia{sv})a(ias))", &updated, &removed));
}

}  // namespace shell::os
