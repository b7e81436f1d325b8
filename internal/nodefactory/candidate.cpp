// Runtime candidate validation and the clone and first-boot plans: read-only answers before
// and after a node VM is cloned.
#include "internal/nodefactory/nodefactory.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace nodefactory {

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

// Exists when asking for the path's status succeeds; a link is followed, and any error
// (missing, no access, a dangling link) counts as absent.
bool pathExists(const std::string& path) {
  platform::FileInfo info;
  return !platform::stat(path, info);
}

// Compares ASCII ranges directly, so the answer does not depend on the locale and no byte outside
// ASCII matches, whether char is signed or not.
bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A first character that is a letter or digit, then only letters, digits and the extra
// characters; at most maxLen characters (0: no limit).
bool isPlainWord(std::string_view s, std::string_view extra, std::size_t maxLen) {
  // Demanding a letter or digit first also keeps a value such as "-x" from being read as an option
  // in the clone command.
  if (s.empty() || !isAlnum(s[0]) || (maxLen && s.size() > maxLen)) return false;
  for (char c : s)
    if (!isAlnum(c) && extra.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace

jsonx::Value RuntimeCandidateValidation::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("root", root);
  v.add("tavrin_root", tavrin_root);
  v.add("repo_present", repo_present);
  v.add("tavrin_binary_present", tavrin_binary_present);
  v.add("toolchain_present", toolchain_present);
  v.add("git_present", git_present);
  v.add("source_leak_detected", source_leak_detected);
  return v;
}

// Clears the result first, so after an error it holds defaults instead of an earlier answer. Blank
// text is the one error reported; a path that cannot be looked up just leaves its flag false, so a
// root that does not exist ends as kBlankRuntimeCandidate.
Error ValidateRuntimeCandidate(std::string_view rootText, RuntimeCandidateValidation& out) {
  out = RuntimeCandidateValidation{};
  const std::string root = textutil::trim(rootText);
  if (root.empty()) return Error::make("candidate root is required");
  out.root = root;
  out.tavrin_root = platform::join({root, "opt", "tavrin-hub"});
  out.repo_present = pathExists(platform::join(out.tavrin_root, ".git"));
  out.tavrin_binary_present = pathExists(platform::join(out.tavrin_root, "tavrin-hub"));
  // Either place is enough; the two lookups share one flag, so the result does not tell which of
  // them matched.
  out.toolchain_present = pathExists(platform::join({root, "usr", "local", kSourceToolchainName})) ||
                          pathExists(platform::join({root, "usr", "bin", kSourceToolchainName}));
  out.git_present = pathExists(platform::join({root, "usr", "bin", "git"}));
  // Looks for the same .git as repo_present, so a repository found there also counts as a leak.
  // One hit settles the flag, hence the break.
  for (const char* entry : {".git", "cmd", "internal"})
    if (pathExists(platform::join(out.tavrin_root, entry))) {
      out.source_leak_detected = true;
      break;
    }
  // The order decides the status: a leak outranks a present binary. A tree holding both
  // "tavrin-hub" and "cmd" gets kSourceLeakBlocked, though tavrin_binary_present stays true. The
  // toolchain and git flags are reported without affecting the status.
  if (out.source_leak_detected) {
    out.status = kSourceLeakBlocked;
  } else if (out.tavrin_binary_present) {
    out.status = kRuntimeBinaryPresent;
  } else {
    out.status = kBlankRuntimeCandidate;
  }
  return {};
}

// A shorter view than toJSON: the two roots, toolchain_present and git_present are left out here.
std::string validationText(const RuntimeCandidateValidation& v) {
  return "Tavrin Node Factory Validation\nstatus: " + v.status + "\nrepo_present: " + boolText(v.repo_present) +
         "\ntavrin_binary_present: " + boolText(v.tavrin_binary_present) +
         "\nsource_leak_detected: " + boolText(v.source_leak_detected) + "\n";
}

jsonx::Value ClonePlan::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("plan_version", plan_version);
  v.add("template_vmid", template_vmid);
  v.add("vmid", vmid);
  v.add("name", name);
  v.add("storage", storage);
  v.add("command", command);
  v.add("net0_link_down", net0_link_down);
  v.add("net1_link_down", net1_link_down);
  v.add("mutates_runtime", mutates_runtime);
  return v;
}

// Checks the arguments in turn and reports the first one refused, with the plan still at its
// defaults. The result is text to be run by hand; nothing is cloned here. The link-down and
// mutates_runtime fields are not assigned, so they keep the defaults of the struct.
Error BuildClonePlan(std::int64_t templateVMID, std::int64_t vmid, std::string_view nameText,
                     std::string_view storageText, ClonePlan& out) {
  out = ClonePlan{};
  const std::string name = textutil::trim(nameText);
  const std::string storage = textutil::trim(storageText);
  if (templateVMID < 1) return Error::make("template VMID is required");
  if (vmid < 1) return Error::make("target VMID is required");
  if (name.empty()) return Error::make("clone name is required");
  if (storage.empty()) return Error::make("storage is required");
  // Both values go unquoted into a line the operator pastes into the hypervisor's shell.
  if (!isPlainWord(name, ".-", 63)) return Error::make("clone name " + textutil::quote(name) + " is invalid");
  // Storage may also contain an underscore and has no length limit (0), unlike the name, which
  // stops at 63 characters: "local_a" passes as storage but is refused as a name.
  if (!isPlainWord(storage, "._-", 0)) return Error::make("storage " + textutil::quote(storage) + " is invalid");
  out.plan_version = "era20.1a-clone-plan-v1";
  out.template_vmid = templateVMID;
  out.vmid = vmid;
  out.name = name;
  out.storage = storage;
  // With 9000, 120, "node-a" and "local" this gives "qm clone 9000 120 --name node-a --storage
  // local --full 1". Any new text argument added here needs its own isPlainWord check, since
  // nothing is quoted.
  out.command = "qm clone " + std::to_string(templateVMID) + " " + std::to_string(vmid) + " --name " + name +
                " --storage " + storage + " --full 1";
  return {};
}

std::string cloneText(const ClonePlan& p) {
  return "Tavrin Node Factory Clone Plan\ncommand: " + p.command + "\nnet0 link_down: " + boolText(p.net0_link_down) +
         "\nnet1 link_down: " + boolText(p.net1_link_down) + "\nmutates runtime: " + boolText(p.mutates_runtime) +
         "\n";
}

jsonx::Value FirstbootPlan::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("plan_version", plan_version);
  v.add("vmid", vmid);
  v.add("require_link_down", require_link_down);
  v.add("enable_tavrin_service", enable_tavrin_service);
  v.add("checks", jsonx::Value::strings(checks));
  return v;
}

// The checks are names of things to be verified after the first boot; none is carried out here.
// Every plan gets the same seven, whatever the input. enable_tavrin_service is not assigned, so it
// keeps the default of the struct.
Error BuildFirstbootPlan(const FirstbootInput& in, FirstbootPlan& out) {
  out = FirstbootPlan{};
  if (in.VMID <= 0) return Error::make("target VMID is required");
  out.plan_version = "era20.1a-firstboot-plan-v1";
  out.vmid = in.VMID;
  out.require_link_down = in.RequireLinkDown;
  out.checks = {"boot_isolated",           "wait_for_qemu_guest_agent", "machine_id_regenerated",
                "ssh_host_keys_regenerated", "tavrin_binary_absent",     "source_repo_absent",
                "tavrin_service_disabled"};
  return {};
}

std::string firstbootText(const FirstbootPlan& p) {
  std::string s = "Tavrin Node Factory Firstboot Plan\nVMID: " + std::to_string(p.vmid) +
                  "\nrequire link down: " + boolText(p.require_link_down) +
                  "\nenable Tavrin service: " + boolText(p.enable_tavrin_service) + "\n";
  // Writes one line per check in list order, such as "check: boot_isolated".
  for (const auto& c : p.checks) s += "check: " + c + "\n";
  return s;
}

}  // namespace nodefactory
