/*
 * Starts child processes with piped standard streams and tracks them until they end. spawn creates
 * the pipes and a kill-on-close job, launches the program suspended, puts it into the job and only
 * then resumes it. A detached thread per child reads its output, waits for its exit and reports
 * the end on the child's event channel. Each child's record sits in a registry shared by
 * shared_ptr with those threads, so kill_tree can reach a running child's job and a thread can
 * outlive the facility.
 */
#include "windows/child_process.hpp"

#include <windows.h>

#include <cwctype>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "child_registry.hpp"
#include "leftover_processes.hpp"
#include "windows/child_process_reader.hpp"
#include "windows/child_process_tree.hpp"
#include "windows/handle.hpp"
#include "windows/private_pipe.hpp"
#include "windows/process_table.hpp"
#include "windows/text.hpp"

namespace shell::os {
namespace {

// Standard input is written in pieces of at most 64 KiB.
constexpr std::size_t kStdinChunk = 64 * 1024;

Error os_error(const std::string& what) { return make_error(error_text(what)); }

// What the facility keeps of a child it started: its process and its job, open until the
// reader has reported its end, so the pid cannot be reused meanwhile.
struct ChildRecord {
  DWORD pid = 0;
  Handle process;
  Handle job;
};

using Registry = ChildRegistry<DWORD, ChildRecord>;

// Each output pipe gets a fresh random name and is created with the owner-only security
// descriptor.
Result<OutputPipe> new_output_pipe(OwnerOnly& owner_only) {
  auto name = random_pipe_name(L"child-output");
  if (!name) return name.error();
  return make_output_pipe(name.value(), kChildOutputChunk, owner_only);
}

std::wstring upper(std::wstring_view s) {
  std::wstring out(s);
  // Uppercasing both sides makes Path and PATH count as the same variable.
  for (auto& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

// The inherited environment with the command's own variables set on top (names compared as Windows
// does, without case), as a double-NUL-terminated block.
std::wstring environment_block(const CommandSpec& spec) {
  std::map<std::wstring, std::wstring> replaced;
  // Keys are uppercased names and values the full NAME=value entry in the caller's spelling; if
  // spec.env holds one name twice in different case, the one iterated last wins.
  for (const auto& [name, value] : spec.env) replaced[upper(widen(name))] = widen(name) + L"=" + widen(value);
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    // The environment strings are NUL-terminated entries ended by an empty one, hence the walk by
    // wcslen + 1.
    for (const wchar_t* p = env; *p != L'\0'; p += wcslen(p) + 1) {
      std::wstring_view entry(p);
      // Entries such as "=C:=C:\\" name a drive's folder; their name starts after the first '='.
      const auto eq = entry.find(L'=', 1);
      // Example: with spec.env {path: C:\tools}, the inherited Path=... entry is skipped here and
      // path=C:\tools is appended below. An entry without '=' is compared by its whole text.
      if (replaced.count(upper(entry.substr(0, eq)))) continue;
      block.append(entry);
      block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(env);
  }
  // The overriding variables follow the inherited ones, ordered by their uppercased names.
  for (const auto& [key, entry] : replaced) {
    block.append(entry);
    block.push_back(L'\0');
  }
  // This extra NUL ends the block.
  block.push_back(L'\0');
  return block;
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line = quote_argument(program.wstring());
  if (!args.empty()) line += L" " + join_arguments(args);
  return line;
}

// Until the child has ended: its output, then its end, reported once its record is gone.
void watch_child(std::shared_ptr<ChildRecord> record, std::shared_ptr<Registry> registry, Handle out, Handle err,
                 ChildEventSender sender) {
  // Returns once the process handle is signalled and the pipes have been drained.
  read_child_output(record->process.get(), std::move(out), std::move(err), sender);
  // Also covers a return from the reader after a wait failure, before the process ended.
  WaitForSingleObject(record->process.get(), INFINITE);
  ChildTerminated end;
  DWORD code = 0;
  // If the exit code cannot be read, end.code keeps its default.
  if (GetExitCodeProcess(record->process.get(), &code)) end.code = static_cast<std::int32_t>(code);
  registry->remove(record->pid);
  sender.send(end);
}

class WinChildHandle final : public ChildHandle {
 public:
  WinChildHandle(std::shared_ptr<ChildRecord> record, Handle in) : record_(std::move(record)), stdin_(std::move(in)) {}

  std::uint32_t pid() const override { return record_->pid; }

  Result<void> write_stdin(std::string_view bytes) override {
    if (!stdin_) return make_error("standard input is closed");
    // WriteFile may write fewer bytes than asked, so the loop advances by the count it reports
    // until everything is written.
    while (!bytes.empty()) {
      DWORD n = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kStdinChunk));
      if (!WriteFile(stdin_.get(), bytes.data(), chunk, &n, nullptr)) {
        return os_error("cannot write to the child's standard input");
      }
      bytes.remove_prefix(n);
    }
    return {};
  }

 protected:
  Result<void> terminate() override {
    // A process that has already ended counts as stopped.
    if (WaitForSingleObject(record_->process.get(), 0) == WAIT_OBJECT_0) return {};
    // TerminateProcess can fail while the process is exiting; that also counts as success once the
    // process is found ended.
    if (!TerminateProcess(record_->process.get(), 1) && WaitForSingleObject(record_->process.get(), 0) != WAIT_OBJECT_0) {
      return os_error("cannot end process " + std::to_string(record_->pid));
    }
    return {};
  }

 private:
  std::shared_ptr<ChildRecord> record_;
  Handle stdin_;
};

class WinChildProcesses final : public ChildProcesses {
 public:
  explicit WinChildProcesses(std::filesystem::path taskkill) : taskkill_(std::move(taskkill)) {}

  Result<SpawnedChild> spawn(const CommandSpec& spec) override {
    auto owner_only = OwnerOnly::make();
    if (!owner_only) return owner_only.error();
    SECURITY_ATTRIBUTES inherit = owner_only.value().attributes(true);
    HANDLE in_read = nullptr;
    HANDLE in_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0)) return os_error("cannot create a pipe");
    Handle child_in(in_read);
    Handle parent_in(in_write);
    // The parent's write end is made non-inheritable so that no other child started with
    // inheritance holds it, which would keep this child's input from ever reaching end of file.
    SetHandleInformation(parent_in.get(), HANDLE_FLAG_INHERIT, 0);
    auto out = new_output_pipe(owner_only.value());
    if (!out) return out.error();
    auto err = new_output_pipe(owner_only.value());
    if (!err) return err.error();

    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return os_error("cannot create a job for the child");
    // The child and all it starts end with the last handle to the job, which only this process
    // holds: a crash or "End task" cannot leave the bridge running on its port.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
      return os_error("cannot tie the child's job to this process");
    }

    // Only the three pipe ends go to the child, whatever else this process holds inheritable.
    HANDLE inherited[3] = {child_in.get(), out.value().write.get(), err.value().write.get()};
    SIZE_T size = 0;
    // This first call only reports the size the attribute list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attribute_storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                   nullptr, nullptr)) {
      return os_error("cannot prepare the child's handles");
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in.get();
    startup.StartupInfo.hStdOutput = out.value().write.get();
    startup.StartupInfo.hStdError = err.value().write.get();
    startup.lpAttributeList = attributes;

    std::wstring line = command_line(spec.program, spec.args);
    std::wstring env = environment_block(spec);
    // An unset cwd passes null below, so the child starts in this process's current folder.
    const std::wstring cwd = spec.cwd ? spec.cwd->wstring() : std::wstring();
    // The program path goes in as the application name, so no search is made; the command line
    // must be a writable buffer, hence line.data(); handle inheritance must be on for the handle
    // list to apply.
    PROCESS_INFORMATION info{};
    // Suspended until it is in its job, so that nothing it starts escapes the job.
    const BOOL started = CreateProcessW(spec.program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                            EXTENDED_STARTUPINFO_PRESENT,
                                        env.data(), spec.cwd ? cwd.c_str() : nullptr, &startup.StartupInfo, &info);
    // Saved before the cleanup below can change the last error.
    const DWORD start_error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    // The parent closes its copies of the child's ends on success and failure alike, so the reader
    // sees a broken pipe once the child and its descendants close theirs.
    child_in.reset();
    out.value().write.reset();
    err.value().write.reset();
    if (!started) return make_error(error_text("cannot start " + narrow(spec.program.wstring()), start_error));

    auto record = std::make_shared<ChildRecord>();
    record->pid = info.dwProcessId;
    record->process.reset(info.hProcess);
    Handle thread(info.hThread);
    // If this fails, the still-suspended process is terminated before it runs, and the job and
    // handles close on return.
    if (!AssignProcessToJobObject(job.get(), info.hProcess)) {
      const Error e = os_error("cannot put process " + std::to_string(info.dwProcessId) + " into its job");
      TerminateProcess(info.hProcess, 1);
      return e;
    }
    record->job = std::move(job);
    // Resumed only now, inside the job.
    ResumeThread(thread.get());

    // Registered before the watcher starts, so the watcher's removal always follows this add.
    registry_->add(record);
    auto [sender, receiver] = make_child_event_channel();
    try {
      std::thread(watch_child, record, registry_, std::move(out.value().read), std::move(err.value().read),
                  std::move(sender))
          .detach();
    } catch (const std::system_error& e) {
      // Without a watcher, nothing would report the end or drop the record, so the child is ended
      // through its job and removed.
      TerminateJobObject(record->job.get(), 1);
      registry_->remove(record->pid);
      return make_error("cannot watch process " + std::to_string(record->pid) + ": " + e.what());
    }
    return SpawnedChild{receiver, std::make_unique<WinChildHandle>(record, std::move(parent_in))};
  }

  Result<std::vector<std::uint32_t>> stop_leftovers(const std::filesystem::path& program) override {
    return stop_leftover_processes(process_table(), same_form(program), GetCurrentProcessId());
  }

  Result<void> kill_tree(std::uint32_t pid) override {
    // Pid 0 and this process are never targets.
    if (pid == 0 || pid == GetCurrentProcessId()) return make_error("refusing to stop process " + std::to_string(pid));
    // Looked up before taskkill runs, because the watcher removes the record once the child ends.
    auto record = registry_->find(pid);
    auto asked = run_taskkill(taskkill_, pid);
    // For a pid this facility did not start, taskkill's result is returned; otherwise end_job's
    // result is returned.
    if (!record) return asked;
    // taskkill can miss descendants whose parent has already gone; the job holds them all.
    return end_job(record->job.get(), pid);
  }

 private:
  std::filesystem::path taskkill_;
  // Shared with each watcher thread, which removes its child's record when the child ends.
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace

std::shared_ptr<ChildProcesses> make_child_processes(std::filesystem::path taskkill) {
  return std::make_shared<WinChildProcesses>(std::move(taskkill));
}

}  // namespace shell::os
