// The updater's commands on the page channel. Each long operation runs on a worker thread and
// answers from there; every call gets exactly one answer.

#include <exception>

#include "shell/updater.hpp"
#include "updater/texts.hpp"
#include "updater/updates.hpp"
#include "updater/workers.hpp"

namespace shell {
namespace {

// 2^53 − 1, the largest integer a double holds exactly; above it neighbouring integers share one
// double.
constexpr double kMaxSafeInteger = 9007199254740991.0;  // the page's numbers are doubles

// A non-negative whole number from a JSON number argument: 3 and 3.0 pass, while -1, 2.5, 2^53 or
// a string give the argument error naming `expected`. The range check runs before the cast, which
// keeps the cast to uint64 defined.
Result<std::uint64_t> whole_number(const CommandCall& call, const char* name, const char* expected) {
  auto it = call.args.find(name);
  if (it == call.args.end() || !it->is_number()) return argument_error(call.command, name, expected);
  double value = it->get<double>();
  if (value < 0 || value > kMaxSafeInteger || value != static_cast<double>(static_cast<std::uint64_t>(value))) {
    return argument_error(call.command, name, expected);
  }
  return static_cast<std::uint64_t>(value);
}

// The page's view of an offer, with its resource id; an absent date or release notes become JSON
// null.
Json offer_json(const FoundUpdate& found) {
  const auto& o = found.offer;
  return Json{{"rid", found.rid},
              {"version", o.version},
              {"currentVersion", o.current_version},
              {"date", o.date ? Json(*o.date) : Json(nullptr)},
              {"body", o.body ? Json(*o.body) : Json(nullptr)}};
}

// Started carries contentLength, null when unknown; Progress carries chunkLength; Finished has no
// data and leaves the switch for the last return.
Json event_json(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEventKind::Started:
      return Json{{"event", "Started"},
                  {"data", {{"contentLength", event.content_length ? Json(*event.content_length) : Json(nullptr)}}}};
    case DownloadEventKind::Progress:
      return Json{{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEventKind::Finished:
      break;
  }
  return Json{{"event", "Finished"}};
}

Result<Json> null_or_error(const Result<void>& r) {
  if (!r) return r.error();
  return Json(nullptr);
}

}  // namespace

UpdaterFacility::UpdaterFacility(UpdaterSettings settings, Installer installer)
    : settings_(std::move(settings)), installer_(std::move(installer)), workers_(std::make_unique<WorkerSet>()) {}

UpdaterFacility::~UpdaterFacility() {
  // The updater is stopped before the worker set goes, so operations still running on workers are
  // asked to end before the join.
  if (updater_) updater_->stop();
  workers_.reset();  // joins: every transfer has been told to stop
}

// Builds the updater's context from the app's configuration. Without a cache folder the download
// folder stays empty and the failure is only logged, so init still succeeds.
Result<std::optional<int>> UpdaterFacility::init(AppHandle& app) {
  UpdaterContext context;
  context.settings = settings_;
  context.product = app.config().package_name;
  context.current_version = app.config().version;
  context.installer = installer_;
  context.user_agent = app.config().package_name + "/" + app.config().version;
  if (auto cache = app.platform().cache_dir()) {
    context.download_folder = cache.value() / "updates";
    // Downloads of an earlier run are of no use now.
    std::error_code ec;
    std::filesystem::remove_all(context.download_folder, ec);
  } else {
    app.log(app.config().log_prefix + "the updater has no cache folder: " + cache.error().message);
  }
  updater_ = std::make_shared<Updater>(std::move(context));
  return std::optional<int>();
}

// ExitRequested only stops the updater's operations; the final Exit also closes the worker set.
void UpdaterFacility::on_run_event(AppHandle&, const RunEvent& event) {
  if (event.kind != RunEventKind::ExitRequested && event.kind != RunEventKind::Exit) return;
  if (updater_) updater_->stop();
  if (event.kind == RunEventKind::Exit) workers_->close();
}

std::optional<UpdateCheckRecord> UpdaterFacility::last_check() const {
  if (!updater_) return std::nullopt;
  return updater_->last_check();
}

void UpdaterFacility::register_commands(CommandRouter& router) {
  // The command's work on a worker; a failure also goes to the log, where support finds it (a
  // proxy that wants credentials).
  using Work = std::function<Result<Json>(CommandCall&)>;
  // Moves the call into a worker job that runs `work`, turns a thrown std::exception into an
  // error, logs any error with the command's name and replies exactly once with the result.
  auto run_in_worker = [this](AppHandle& app, CommandCall call, Work work) {
    workers_->run([work = std::move(work), app, call = std::move(call)]() mutable {
      Result<Json> result = make_error(updater_text::kUnexpected);
      try {
        result = work(call);
      } catch (const std::exception& e) {
        result = make_error(updater_text::unexpected(e.what()));
      }
      if (!result) app.log(app.config().log_prefix + updater_text::failed_log(call.command, result.error().message));
      call.reply(std::move(result));
    });
  };
  // Adapts a Work into a router handler; each registered command keeps its own copy of
  // run_in_worker and of its work.
  auto in_worker = [run_in_worker](Work work) {
    return [run_in_worker, work = std::move(work)](AppHandle& app, CommandCall call) {
      run_in_worker(app, std::move(call), work);
    };
  };

  // Answers the offer as JSON, or null when the server offers nothing newer.
  router.add("updater_check", in_worker([this](CommandCall&) -> Result<Json> {
               if (!updater_) return make_error(updater_text::kNotReady);
               auto found = updater_->check();
               if (!found) return found.error();
               return found.value() ? offer_json(*found.value()) : Json(nullptr);
             }));

  router.add("updater_download", in_worker([this](CommandCall& call) -> Result<Json> {
               if (!updater_) return make_error(updater_text::kNotReady);
               // rid and onEvent are required; an absent or null timeout leaves 0, which is passed
               // to download as 0 ms.
               auto rid = whole_number(call, "rid", "a resource id");
               if (!rid) return rid.error();
               auto channel = whole_number(call, "onEvent", "a channel id");
               if (!channel) return channel.error();
               std::uint64_t timeout = 0;
               if (auto it = call.args.find("timeout"); it != call.args.end() && !it->is_null()) {
                 auto ms = whole_number(call, "timeout", "a time in milliseconds");
                 if (!ms) return ms.error();
                 timeout = ms.value();
               }
               // Each download event goes as JSON to the page's channel onEvent; the callback
               // holds emit and id by reference, so it is only valid while this lambda runs.
               auto emit = call.emit;
               auto id = static_cast<long long>(channel.value());
               return null_or_error(updater_->download(rid.value(), std::chrono::milliseconds(timeout),
                                                       [&](const DownloadEvent& e) { emit(id, event_json(e)); }));
             }));

  // Unlike the other worker commands, the handler first reads the relaunch arguments on the
  // calling thread; the install then runs on a worker, and on success what install returned goes
  // to app.set_installer_restarts.
  router.add("updater_install", [this, run_in_worker](AppHandle& app, CommandCall request) {
    // Read here, on the user-interface thread: the window as the owner has it now.
    auto relaunch = app.relaunch_arguments();
    run_in_worker(app, std::move(request), [this, app, relaunch = std::move(relaunch)](CommandCall& call) -> Result<Json> {
      if (!updater_) return make_error(updater_text::kNotReady);
      auto rid = whole_number(call, "rid", "a resource id");
      if (!rid) return rid.error();
      auto installed = updater_->install(rid.value(), relaunch);
      if (!installed) return installed.error();
      app.set_installer_restarts(std::move(installed.value()));
      return Json(nullptr);
    });
  });

  // Answered directly on the calling thread, not on a worker; rid is checked before the updater's
  // readiness.
  router.add("resource_close", [this](AppHandle&, CommandCall call) {
    auto rid = whole_number(call, "rid", "a resource id");
    if (!rid) return call.reply(rid.error());
    if (!updater_) return call.reply(make_error(updater_text::kNotReady));
    call.reply(null_or_error(updater_->close(rid.value())));
  });
}

}  // namespace shell
