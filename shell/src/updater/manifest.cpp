#include "updater/manifest.hpp"

#include "shell/json.hpp"
#include "updater/refusal.hpp"
#include "updater/rfc3339.hpp"
#include "updater/texts.hpp"
#include "updater/version.hpp"

namespace shell {
namespace {

namespace text = updater_text;

// An optional string field: absent and null are the same; anything else but a string is an error.
Result<std::optional<std::string>> optional_string(const Json& object, const char* field) {
  auto it = object.find(field);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return make_error(text::bad_field(field, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

// The url/signature pair of an entry (a target's object or the manifest itself).
Result<void> read_pair(const Json& entry, UpdateOffer& offer) {
  auto url = optional_string(entry, "url");
  if (!url) return url.error();
  if (!url.value()) return make_error(text::kUrlMissing);
  auto signature = optional_string(entry, "signature");
  if (!signature) return signature.error();
  // An unsigned release, or one fetched in the clear, fails a check of ours: it is refused.
  if (!signature.value()) return refusal(text::kSignatureMissing);
  if (!url.value()->starts_with("https://")) return refusal(text::kUrlNotHttps);
  offer.url = *url.value();
  offer.signature = *signature.value();
  return {};
}

Result<void> read_target(const Json& manifest, const ManifestRules& rules, UpdateOffer& offer) {
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || platforms->is_null()) return read_pair(manifest, offer);
  if (!platforms->is_object()) return make_error(text::bad_field("platforms", "an object"));
  std::string keys[] = {rules.target + "-" + rules.install_kind, rules.target};
  for (const auto& key : keys) {
    if (key == rules.target + "-") continue;  // no install kind known
    auto entry = platforms->find(key);
    if (entry == platforms->end()) continue;
    if (!entry->is_object()) return make_error(text::bad_field("platforms." + key, "an object"));
    return read_pair(*entry, offer);
  }
  return make_error(text::target_missing(rules.target));
}

}  // namespace

Result<std::optional<UpdateOffer>> read_manifest(long status, std::string_view body, const ManifestRules& rules) {
  if (status == 204) return std::optional<UpdateOffer>();
  if (status < 200 || status > 299) return make_error(text::status_error(status));

  Json manifest = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!manifest.is_object()) return make_error(text::kManifestNotJson);

  UpdateOffer offer;
  offer.current_version = rules.current_version;
  auto version = optional_string(manifest, "version");
  if (!version) return version.error();
  if (!version.value()) return make_error(text::kVersionMissing);
  offer.version = *version.value();
  auto offered = parse_version(offer.version);
  if (!offered) return make_error(text::bad_version("offered version", offer.version));
  auto running = parse_version(rules.current_version);
  if (!running) return make_error(text::bad_version("running version", rules.current_version));

  auto notes = optional_string(manifest, "notes");
  if (!notes) return notes.error();
  offer.body = notes.value();
  auto date = optional_string(manifest, "pub_date");
  if (!date) return date.error();
  if (date.value() && !is_rfc3339_date_time(*date.value())) return make_error(text::bad_date(*date.value()));
  offer.date = date.value();

  // Where the installer is only matters for an update; a manifest for other targets that
  // offers nothing newer is no error.
  if (*offered <= *running) return std::optional<UpdateOffer>();
  if (auto r = read_target(manifest, rules, offer); !r) return r.error();
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace shell
