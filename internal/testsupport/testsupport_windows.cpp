// Test support on Windows: temporary directories under the user's temp folder, programs
// started with CreateProcess, and the build's (Unix) paths turned into Windows ones when the
// tests run under wine.
// The system's headers as the platform layer takes them, first.
#include "internal/platform/windows_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/copied_file.h"
#include "internal/testsupport/testsupport.h"

namespace testsupport {

using platform::win::narrow;
using platform::win::widen;

namespace {

// Quotes one argument so that CommandLineToArgvW and the C runtime give it back unchanged.
void appendQuoted(std::wstring& cmd, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    cmd.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    cmd += c;
  }
  cmd.append(backslashes * 2, L'\\');
  cmd += L'"';
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Whether this system takes the list of the handles that a program it starts is to inherit.
bool takesHandleLists() {
  static const bool takes = [] {
    SIZE_T size = 0;
    (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return false;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    HANDLE some[] = {::GetStdHandle(STD_ERROR_HANDLE)};
    const bool updated = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, some, sizeof some,
                                                     nullptr, nullptr);
    ::DeleteProcThreadAttributeList(list);
    return updated;
  }();
  return takes;
}

}  // namespace

std::string hostPath(const std::string& p) {
  if (p.size() > 1 && p[0] == '/' && p[1] != '/') {
    // An absolute Unix path: under wine, ask it for the drive that maps the file.
    using DosName = WCHAR*(CDECL*)(const char*);
    HMODULE k32 = ::GetModuleHandleW(L"kernel32.dll");
    auto dosName = k32 ? reinterpret_cast<DosName>(reinterpret_cast<void*>(::GetProcAddress(k32, "wine_get_dos_file_name")))
                       : nullptr;
    if (dosName) {
      if (WCHAR* w = dosName(p.c_str())) {
        std::string s = narrow(w);
        ::HeapFree(::GetProcessHeap(), 0, w);
        return s;
      }
    }
    return "Z:" + platform::fromSlash(p);  // wine's default mapping of the Unix root
  }
  return platform::fromSlash(p);
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t buf[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPath failed");
  std::string base = narrow(std::wstring_view(buf, n));
  for (int attempt = 0; attempt < 100; attempt++) {
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    unsigned long long tag = static_cast<unsigned long long>(t.QuadPart) * 2654435761u ^
                             (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20) ^ counter++;
    std::string p = platform::join(base, "tavrin-test-" + std::to_string(tag % 100000000000ULL));
    if (::CreateDirectoryW(widen(p).c_str(), nullptr)) {
      path_ = p;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir) {
  return runProgram(exe, args, workDir, {});
}

ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir,
                         const std::vector<std::string>& extraEnv) {
  TempDir io;
  std::string outPath = io.at("out"), errPath = io.at("err");
  ProgramResult r;
  std::wstring wexe = widen(exe);
  std::wstring cmd = L"\"" + wexe + L"\"";
  for (const auto& a : args) {
    cmd += L' ';
    appendQuoted(cmd, widen(a));
  }
  std::wstring wdir = widen(workDir);
  // The inherited environment block (entries ended by NUL, the block by a second NUL) with the
  // extra entries after it; none given: the child inherits ours. An inherited entry whose name
  // (in any letter case, as Windows reads names) an extra entry gives again is left out: the
  // entry given replaces it.
  std::wstring env;
  if (!extraEnv.empty()) {
    std::vector<std::wstring> given;
    for (const auto& e : extraEnv) given.push_back(widen(e));
    auto nameOf = [](std::wstring_view e) { return e.substr(0, e.find(L'=', 1)); };
    auto sameName = [&](std::wstring_view a, std::wstring_view b) {
      const std::wstring_view x = nameOf(a), y = nameOf(b);
      return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()),
                                    TRUE) == CSTR_EQUAL;
    };
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
      const wchar_t* p = block;
      while (*p) {
        const std::wstring entry(p);
        if (std::none_of(given.begin(), given.end(), [&](const std::wstring& g) { return sameName(g, entry); })) {
          env += entry;
          env += L'\0';
        }
        p += entry.size() + 1;
      }
      ::FreeEnvironmentStringsW(block);
    }
    for (const auto& e : given) {
      env += e;
      env += L'\0';
    }
    env += L'\0';
  }
  PROCESS_INFORMATION pi{};
  BOOL started = FALSE;
  DWORD startError = 0;
  {
    // A program inherits every inheritable handle of this process that is open as it starts: the
    // program's own three are made inheritable, and programs started side by side on other
    // threads must not inherit them too (a program holding another's output open keeps that
    // open past its end, and its folder cannot go). So the three are named as the only ones to
    // inherit; where the system takes no such list, the steps from making them to closing them
    // here run while no other thread is within them.
    static std::shared_mutex starting;
    std::shared_lock<std::shared_mutex> listedStart(starting, std::defer_lock);
    std::unique_lock<std::shared_mutex> onlyStart(starting, std::defer_lock);
    if (takesHandleLists())
      listedStart.lock();
    else
      onlyStart.lock();
    HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(widen(outPath), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(widen(errPath), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    HANDLE inherited[] = {in, out, err};
    SIZE_T listSize = 0;
    (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> list(listSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    const bool listed = listSize > 0 && ::InitializeProcThreadAttributeList(attributes, 1, 0, &listSize) &&
                        ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                    sizeof inherited, nullptr, nullptr);
    if (listed) si.lpAttributeList = attributes;
    DWORD flags = env.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT;
    if (listed) flags |= EXTENDED_STARTUPINFO_PRESENT;
    started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
              ::CreateProcessW(wexe.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags,
                               env.empty() ? nullptr : env.data(), workDir.empty() ? nullptr : wdir.c_str(),
                               &si.StartupInfo, &pi);
    startError = started ? 0 : ::GetLastError();
    if (listed) ::DeleteProcThreadAttributeList(attributes);
    for (HANDLE h : inherited)
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  if (!started) {
    r.err = "spawn failed: " + platform::win::error("start", exe, startError).text();
    return r;
  }
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  r.code = static_cast<int>(code);
  r.out = readAll(outPath);
  r.err = readAll(errPath);
  return r;
}

platform::Error writeCopiedFile(const std::string& path, std::string_view bytes, std::uint32_t) {
  // (No permission bits here: a file's mode is not the system's.)
  HANDLE h = ::CreateFileW(platform::win::widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return platform::win::lastError("open", path);
  for (std::size_t done = 0; done < bytes.size();) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(h, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) {
      const platform::Error e = platform::win::lastError("write", path);
      ::CloseHandle(h);
      return e;
    }
    done += wrote;
  }
  if (!::CloseHandle(h)) return platform::win::lastError("close", path);
  return {};
}

std::string shortName(const std::string& path) {
  const std::wstring wide = widen(path);
  const DWORD n = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  const DWORD got = ::GetShortPathNameW(wide.c_str(), buf.data(), n);
  if (got == 0 || got >= n) return "";
  buf.resize(got);
  const std::string name = platform::baseName(narrow(buf));
  return platform::sameFileName(name, platform::baseName(path)) ? "" : name;
}

bool makeSpelledFile(const std::string& path, const std::string& bytes) {
  // Windows itself folds letter case in every name it is given; wine keeps a name as written
  // when it is given as a path of the Unix host ("\\?\unix/..."), which it does not fold.
  using UnixName = char*(CDECL*)(LPCWSTR);
  const HMODULE k32 = ::GetModuleHandleW(L"kernel32.dll");
  const auto unixName =
      k32 ? reinterpret_cast<UnixName>(reinterpret_cast<void*>(::GetProcAddress(k32, "wine_get_unix_file_name"))) : nullptr;
  if (unixName == nullptr) return false;
  char* folder = unixName(widen(platform::dirName(path)).c_str());
  if (folder == nullptr) return false;
  const std::string hostFile = std::string(folder) + "/" + platform::baseName(path);
  ::HeapFree(::GetProcessHeap(), 0, folder);
  HANDLE h = ::CreateFileW((L"\\\\?\\unix" + widen(hostFile)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool written = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
                       wrote == bytes.size();
  ::CloseHandle(h);
  if (!written) return false;
  std::vector<platform::DirEntry> entries;
  if (platform::listDir(platform::dirName(path), entries)) return false;
  for (const platform::DirEntry& e : entries)
    if (e.name == platform::baseName(path)) return true;
  return false;
}

// The outside readers that some tests compare against are tools of the Unix host; a
// Windows build has none of them, and those tests skip.
bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool haveTool(const std::string&) { return false; }

ProgramResult runShell(const std::string& commandLine) {
  ProgramResult r;
  r.err = "no host shell on Windows: " + commandLine;
  return r;
}

DeniedFile::DeniedFile(std::string path) : path_(std::move(path)) {
  // No sharing at all: no other handle to the file can be opened while this one is.
  HANDLE h = ::CreateFileW(widen(path_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path_;
  if (h != INVALID_HANDLE_VALUE) held_ = reinterpret_cast<std::intptr_t>(h);
}

DeniedFile::~DeniedFile() {
  if (held_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(held_));
}

void setEnv(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(widen(name).c_str(), value.empty() ? nullptr : widen(value).c_str());
}

bool setWorkingDir(const std::string& dir) { return ::SetCurrentDirectoryW(widen(dir).c_str()) != 0; }

ProgramResult runDenied(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir) {
  return runProgram(exe, args, workDir);
}

// No file system is mounted for the tests here.
SmallFileSystem::SmallFileSystem(const std::string& dir, std::uint64_t, std::uint64_t) : dir_(dir) {}
void SmallFileSystem::unmount() { mounted_ = false; }
bool SmallFileSystem::leave(std::uint64_t, std::uint64_t) { return false; }

}  // namespace testsupport
