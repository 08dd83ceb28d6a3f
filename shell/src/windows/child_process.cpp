#include "windows/child_process.hpp"

#include <windows.h>

#include <cwctype>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "child_registry.hpp"
#include "line_splitter.hpp"
#include "leftover_processes.hpp"
#include "windows/handle.hpp"
#include "windows/private_pipe.hpp"
#include "windows/process_table.hpp"
#include "windows/text.hpp"

namespace shell {

std::shared_ptr<ChildProcesses> make_child_processes() { return win::make_child_processes(win::system_taskkill()); }

}  // namespace shell

namespace shell::win {
namespace {

constexpr DWORD kChunk = 64 * 1024;
constexpr DWORD kTaskkillPatience = 10000;  // ms
constexpr DWORD kJobEndPatience = 5000;     // ms

Error os_error(const std::string& what) { return make_error(error_text(what)); }

// What the facility keeps of a child it started: its process and its job, open until the
// reader has reported its end, so the pid cannot be reused meanwhile.
struct ChildRecord {
  DWORD pid = 0;
  Handle process;
  Handle job;
};

using Registry = ChildRegistry<DWORD, ChildRecord>;

Result<OutputPipe> new_output_pipe(OwnerOnly& owner_only) {
  auto name = random_pipe_name(L"child-output");
  if (!name) return name.error();
  return make_output_pipe(name.value(), kChunk, owner_only);
}

std::wstring upper(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

// The inherited environment with the command's own variables set on top (names compared as Windows
// does, without case), as a double-NUL-terminated block.
std::wstring environment_block(const CommandSpec& spec) {
  std::map<std::wstring, std::wstring> replaced;
  for (const auto& [name, value] : spec.env) replaced[upper(widen(name))] = widen(name) + L"=" + widen(value);
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p != L'\0'; p += wcslen(p) + 1) {
      std::wstring_view entry(p);
      // Entries such as "=C:=C:\\" name a drive's folder; their name starts after the first '='.
      const auto eq = entry.find(L'=', 1);
      if (replaced.count(upper(entry.substr(0, eq)))) continue;
      block.append(entry);
      block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [key, entry] : replaced) {
    block.append(entry);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line = quote_argument(program.wstring());
  if (!args.empty()) line += L" " + join_arguments(args);
  return line;
}

struct Stream {
  Handle pipe;
  Handle event;
  OVERLAPPED overlapped{};
  std::vector<char> buffer = std::vector<char>(kChunk);
  bool pending = false;
  LineSplitter lines;
  const char* name;
};

// Starts the next read; false once the stream has ended or failed (then it is closed).
bool start_read(Stream& s, const ChildEventSender& sender) {
  for (;;) {
    ResetEvent(s.event.get());
    s.overlapped = OVERLAPPED{};
    s.overlapped.hEvent = s.event.get();
    DWORD n = 0;
    if (ReadFile(s.pipe.get(), s.buffer.data(), kChunk, &n, &s.overlapped)) {
      s.lines.feed(std::string_view(s.buffer.data(), n));
      continue;
    }
    const DWORD err = GetLastError();
    if (err == ERROR_IO_PENDING) {
      s.pending = true;
      return true;
    }
    if (err != ERROR_BROKEN_PIPE) sender.send(ChildError{error_text(std::string("cannot read the child's ") + s.name, err)});
    s.pipe.reset();
    return false;
  }
}

// A read that has completed (wait=false) or is to be waited for; false when the stream ended.
bool finish_read(Stream& s, bool wait, const ChildEventSender& sender) {
  DWORD n = 0;
  s.pending = false;
  if (GetOverlappedResult(s.pipe.get(), &s.overlapped, &n, wait ? TRUE : FALSE)) {
    s.lines.feed(std::string_view(s.buffer.data(), n));
    return true;
  }
  const DWORD err = GetLastError();
  if (err != ERROR_BROKEN_PIPE && err != ERROR_OPERATION_ABORTED) {
    sender.send(ChildError{error_text(std::string("cannot read the child's ") + s.name, err)});
  }
  s.pipe.reset();
  return false;
}

// Takes what is in the pipe right now and no more: a descendant that still holds the pipe open
// must not keep the child's end from being reported.
void drain(Stream& s, const ChildEventSender& sender) {
  if (s.pending) {
    CancelIoEx(s.pipe.get(), &s.overlapped);
    if (!finish_read(s, true, sender)) return;
  }
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(s.pipe.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    if (!start_read(s, sender)) return;
    if (s.pending && !finish_read(s, true, sender)) return;
  }
}

void read_child_output(std::shared_ptr<ChildRecord> record, std::shared_ptr<Registry> registry, Handle out,
                       Handle err, ChildEventSender sender) {
  Stream streams[2] = {
      {std::move(out), Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)), {}, std::vector<char>(kChunk), false,
       LineSplitter([&](std::string l) { sender.send(ChildStdout{std::move(l)}); }), "standard output"},
      {std::move(err), Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)), {}, std::vector<char>(kChunk), false,
       LineSplitter([&](std::string l) { sender.send(ChildStderr{std::move(l)}); }), "standard error"},
  };
  for (auto& s : streams) {
    if (!s.event) {
      sender.send(ChildError{error_text(std::string("cannot watch the child's ") + s.name)});
      s.pipe.reset();
    } else {
      start_read(s, sender);
    }
  }
  bool exited = false;
  while (!exited) {
    HANDLE waits[3];
    Stream* owners[3] = {};
    DWORD n = 0;
    for (auto& s : streams) {
      if (!s.pipe) continue;
      owners[n] = &s;
      waits[n++] = s.event.get();
    }
    waits[n++] = record->process.get();
    const DWORD r = WaitForMultipleObjects(n, waits, FALSE, INFINITE);
    if (r >= WAIT_OBJECT_0 + n) {
      sender.send(ChildError{error_text("cannot wait for the child's output")});
      break;
    }
    Stream* s = owners[r - WAIT_OBJECT_0];
    if (s == nullptr) {
      exited = true;
    } else if (finish_read(*s, false, sender)) {
      start_read(*s, sender);
    }
  }
  for (auto& s : streams) {
    if (s.pipe) drain(s, sender);
    if (s.pending) {
      CancelIoEx(s.pipe.get(), &s.overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(s.pipe.get(), &s.overlapped, &ignored, TRUE);
    }
    s.pipe.reset();
    s.lines.finish();
  }
  WaitForSingleObject(record->process.get(), INFINITE);
  ChildTerminated end;
  DWORD code = 0;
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
    while (!bytes.empty()) {
      DWORD n = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kChunk));
      if (!WriteFile(stdin_.get(), bytes.data(), chunk, &n, nullptr)) {
        return os_error("cannot write to the child's standard input");
      }
      bytes.remove_prefix(n);
    }
    return {};
  }

 protected:
  Result<void> terminate() override {
    if (WaitForSingleObject(record_->process.get(), 0) == WAIT_OBJECT_0) return {};
    if (!TerminateProcess(record_->process.get(), 1) && WaitForSingleObject(record_->process.get(), 0) != WAIT_OBJECT_0) {
      return os_error("cannot end process " + std::to_string(record_->pid));
    }
    return {};
  }

 private:
  std::shared_ptr<ChildRecord> record_;
  Handle stdin_;
};

// Waits until no process of the job runs any more.
bool job_empty(HANDLE job, DWORD patience_ms) {
  const ULONGLONG deadline = GetTickCount64() + patience_ms;
  for (;;) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof(info), nullptr)) {
      return false;
    }
    if (info.ActiveProcesses == 0) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
}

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
    const std::wstring cwd = spec.cwd ? spec.cwd->wstring() : std::wstring();
    PROCESS_INFORMATION info{};
    // Suspended until it is in its job, so that nothing it starts escapes the job.
    const BOOL started = CreateProcessW(spec.program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                            EXTENDED_STARTUPINFO_PRESENT,
                                        env.data(), spec.cwd ? cwd.c_str() : nullptr, &startup.StartupInfo, &info);
    const DWORD start_error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    child_in.reset();
    out.value().write.reset();
    err.value().write.reset();
    if (!started) return make_error(error_text("cannot start " + narrow(spec.program.wstring()), start_error));

    auto record = std::make_shared<ChildRecord>();
    record->pid = info.dwProcessId;
    record->process.reset(info.hProcess);
    Handle thread(info.hThread);
    if (!AssignProcessToJobObject(job.get(), info.hProcess)) {
      const Error e = os_error("cannot put process " + std::to_string(info.dwProcessId) + " into its job");
      TerminateProcess(info.hProcess, 1);
      return e;
    }
    record->job = std::move(job);
    ResumeThread(thread.get());

    registry_->add(record);
    auto [sender, receiver] = make_child_event_channel();
    try {
      std::thread(read_child_output, record, registry_, std::move(out.value().read), std::move(err.value().read),
                  std::move(sender))
          .detach();
    } catch (const std::system_error& e) {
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
    if (pid == 0 || pid == GetCurrentProcessId()) return make_error("refusing to stop process " + std::to_string(pid));
    auto record = registry_->find(pid);
    auto asked = run_taskkill(pid);
    if (!record) return asked;
    // taskkill can miss descendants whose parent has already gone; the job holds them all.
    if (!TerminateJobObject(record->job.get(), 1) && !job_empty(record->job.get(), 0)) {
      return os_error("cannot stop the processes of " + std::to_string(pid));
    }
    if (!job_empty(record->job.get(), kJobEndPatience)) {
      return make_error("processes started by " + std::to_string(pid) + " are still running");
    }
    return {};
  }

 private:
  // The exit status says little (a tree partly gone already counts as a failure), so only a
  // start that fails is an error.
  Result<void> run_taskkill(std::uint32_t pid) {
    std::wstring line = quote_argument(taskkill_.wstring()) + L" /F /T /PID " + std::to_wstring(pid);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(taskkill_.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
      return os_error("cannot start " + narrow(taskkill_.wstring()));
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    WaitForSingleObject(process.get(), kTaskkillPatience);
    return {};
  }

  std::filesystem::path taskkill_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace

std::filesystem::path system_taskkill() {
  wchar_t root[MAX_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(root, MAX_PATH);
  const std::filesystem::path windows = n > 0 && n < MAX_PATH ? std::filesystem::path(root) : L"C:\\Windows";
  return windows / L"System32" / L"taskkill.exe";
}

std::shared_ptr<ChildProcesses> make_child_processes(std::filesystem::path taskkill) {
  return std::make_shared<WinChildProcesses>(std::move(taskkill));
}

}  // namespace shell::win
