// The epf sub-front of the certified enforcement adapter gate: reads both manifests and the
// key, runs the gate and copies its answer into the record the epf front stamped. The passing
// message and steps are given only for the passing status.
#include "internal/epfenforcementcert/certify.h"
#include "internal/epfenforcementcert/manifests.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/kezcli/epf_front.h"
#include "internal/kezcli/handoffs.h"
#include "internal/kezcli/judge.h"
#include "internal/platform/hashing.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

namespace ec = epfenforcementcert;
using jsonx::Value;

// What a refusal did, for the message: it refused the inputs before weighing them, or it
// weighed them and refused, or it began the evidence and could not finish it. Only the last
// leaves anything written.
const char* const kRefusedInputs =
    "EPF certified enforcement adapter gate refused its inputs before evaluating them and froze no evidence; no live "
    "target contact or runtime mutation was performed.";
const char* const kRefused =
    "EPF certified enforcement adapter gate evaluated and refused the certification; no evidence was frozen, and no "
    "live target contact or runtime mutation was performed.";
const char* const kEvidenceUnfinished =
    "EPF certified enforcement adapter gate evaluated but could not finish freezing its evidence; no live target "
    "contact or runtime mutation was performed.";

// Data for a refusal made before the gate has run. Callers set the record's own status separately,
// from the same string, so that the two agree.
Value refusal(const std::string& status) {
  Value data = Value::map();
  data.set("schema", ec::kCertificationSchema);
  data.set("status", status);
  return data;
}

// Refusals come in a fixed order: the signing words, missing paths, the adapter manifest, the
// target manifest, then the key. The first that applies ends the run, and Certify is reached only
// when none does. Past the signing words, options are read from call, not from given.
Result certifiedAdapterResult(const Invocation& given, Result r) {
  r.SafetyMode = "certified-enforcement-adapter-gate";
  // The lines below do not assign these again, so a passed certification still answers with
  // CanExecute false.
  r.ReadOnly = r.DryRun = r.CanExecute = false;
  r.RequiresApproval = true;
  // Stands for the early refusals. Once Certify has run, each of the three closing branches writes
  // its own message.
  r.Message = kRefusedInputs;
  r.EvidenceRefs.push_back("KEZ_EPF_CERTIFIED_ENFORCEMENT_ADAPTER_CONTRACT.md");
  r.EvidenceRefs.push_back("schemas/kez/epf/certified_enforcement_adapter_manifest.schema.json");
  r.EvidenceRefs.push_back("schemas/kez/epf/certified_enforcement_target_manifest.schema.json");
  Invocation call;
  if (!readSigningWords(given, ActingFlow::AdapterCertify, "BLOCKED_ADAPTER_CERTIFICATION_OPTION_REFUSED", r, call))
    return r;
  // Each of these inputs can come under two option names; the one listed first is the name the
  // refusals and tags below use.
  const std::string adapterPath = valueOr({call.flag("adapter-manifest"), call.flag("adapter")});
  const std::string targetPath = valueOr({call.flag("target-manifest"), call.flag("manifest")});
  const std::string phrase = valueOr({call.flag("approval"), call.flag("operator-phrase")});

  ec::CertificationInput in;
  // A key error is only kept here and acted on after both manifests have loaded. If the key and a
  // manifest both fail, the manifest's status is therefore the one reported.
  const std::string keyError = signatureKeyFromFlags(call, in.Key, r.Warnings);
  hideUnreadKeyFile(r, keyError);
  // Wipes the key on each return below, and when an exception leaves the function. It holds a
  // reference to in.Key and is declared after in, so it is destroyed first, while the string still
  // exists.
  struct Wipe {
    std::string& key;
    ~Wipe() { platform::wipeSecret(key); }
  } wipe{in.Key};

  // Both paths are checked before returning, so a call with neither gets both blockers under the
  // one status.
  if (adapterPath.empty() || targetPath.empty()) {
    const std::string status = "BLOCKED_TARGET_MANIFEST_INVALID";
    r.Status = status;
    if (adapterPath.empty()) r.Blockers.push_back("adapter_manifest_missing");
    if (targetPath.empty()) r.Blockers.push_back("target_manifest_missing");
    nameRefused(r, "adapter_manifest_missing", "no adapter manifest was given; give its path with --adapter-manifest");
    nameRefused(r, "target_manifest_missing",
                "no target manifest was given; give the signed target manifest's path with --target-manifest");
    r.Data = refusal(status);
    r.Data.set("required_approval_phrase", ec::kCertificationPhrase);
    return r;
  }
  // Shared by the two loads; it fills the record, and the caller must still return. Data is
  // assigned before manifestLoadFailed runs, because the assignment replaces the whole value. The
  // prefix ends in a colon, so an error text "x" gives "adapter_manifest_load_failed:x".
  auto loadFailed = [&r](const std::string& status, const char* prefix, const std::string& path,
                         const jsonx::Error& e, const char* option) {
    r.Status = status;
    r.Data = refusal(status);
    manifestLoadFailed(r, prefix + e.text(), path, e.text(), option);
  };
  // The error tests true on failure. The adapter goes first, so when both files are bad only the
  // adapter is reported.
  if (jsonx::Error e = ec::LoadAdapterManifest(adapterPath, in.Adapter)) {
    loadFailed("BLOCKED_ADAPTER_MANIFEST_INVALID", "adapter_manifest_load_failed:", adapterPath, e, "adapter-manifest");
    return r;
  }
  if (jsonx::Error e = ec::LoadTargetManifest(targetPath, in.Target)) {
    loadFailed("BLOCKED_TARGET_MANIFEST_INVALID", "target_manifest_load_failed:", targetPath, e, "target-manifest");
    return r;
  }
  // The kept key error is acted on here, before the gate could use the key.
  if (!keyError.empty()) {
    const std::string status = "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID";
    r.Status = status;
    r.Blockers.push_back(keyError);
    r.Data = refusal(status);
    r.Data.set("required_approval_phrase", ec::kCertificationPhrase);
    return r;
  }
  // Without --root the run is judged against the current folder. The output may stay empty.
  in.Root = valueOr({call.flag("root"), "."});
  in.Output = valueOr({call.flag("output"), call.flag("evidence-output")});
  const ec::CertificationResult result = ec::Certify(phrase, in);
  r.Status = result.Status;
  // Replaces Data whole, so the paths and the contract have to be added after it.
  r.Data = ec::AsMap(result);
  r.Data.set("adapter_manifest_path", adapterPath);
  r.Data.set("target_manifest_path", targetPath);
  tagData(r, "adapter_manifest_path", {"adapter-manifest"});
  tagData(r, "target_manifest_path", {"target-manifest"});
  tagData(r, "output_dir", {"output", "root"});
  r.Data.set("certified_enforcement_adapter_contract",
             "docs/tavrin-platform/epf/KEZ_EPF_CERTIFIED_ENFORCEMENT_ADAPTER_CONTRACT.md");
  // Findings become blockers whatever the status, ahead of the nameRefused calls that word two of
  // them for the reader.
  r.Blockers.insert(r.Blockers.end(), result.Findings.begin(), result.Findings.end());
  // Where it wrote, or would have, in the text answer too (a run without --output names a folder
  // of its own below the root).
  r.TextData = {"output_dir"};
  // Trimming only chooses the wording: a phrase of blanks reads as none given, while Certify
  // received it untrimmed. The phrase itself is never put in the text.
  nameRefused(r, "approval_phrase_invalid",
              (textutil::trimSpace(phrase).empty()
                   ? std::string("no phrase was given")
                   : std::string("the phrase given with --approval is not the certification's")) +
                  "; give it with --approval exactly as " + kPhraseTable + " writes it");
  nameRefused(r, "output_dir_outside_approved_non_frozen_root",
              textutil::lineValue(shownOptionValue("output", in.Output)) + " is not below the root " +
                  textutil::lineValue(shownOptionValue("root", in.Root)) +
                  " or lies in a frozen release area; give an --output below --root, outside those areas");
  // Both the flag and the status must say passed. A result with CertificationPassed set but
  // another status falls to the branches below and never gets the passing message.
  if (result.CertificationPassed && result.Status == ec::kCertifiedStatus) {
    r.Message = "EPF certified enforcement adapter gate passed and froze signed target manifest, rollback owner, "
                "monitor window, post-state freeze plan, evidence ledger, and SHA256SUMS.";
    r.Next = {"review adapter certification evidence", "run monitor/freeze drill",
              "decide whether a separate live execution contract may be drafted"};
  } else if (evidencekit::saysMovedSince(result.Findings)) {
    // The root's path, or the output's, no longer leads to the folder the run held: its evidence
    // is there, wherever it is now, and no folder is named by that path.
    r.Message = "EPF certified enforcement adapter gate froze its evidence in the folder it held, but the root or the "
                "evidence folder was moved or renamed while the run worked: its path no longer leads to it; no live "
                "target contact or runtime mutation was performed.";
    r.Next = {"put the approved root and the evidence folder back at their names", "then certify again"};
  } else {
    // The output folder tells the two cases apart: an empty one means no evidence was begun, and a
    // named one means the freeze started but did not finish.
    r.Message = result.OutputDir.empty() ? kRefused : kEvidenceUnfinished;
    r.Next = {"provide certified adapter manifest", "provide signed target manifest", "bind rollback owner",
              "bind monitor window", "bind post-state freeze", "use exact certification approval phrase"};
  }
  return r;
}

}  // namespace

// The 0 and the empty text are the same for a pass and a refusal, so the outcome is told by the
// record. The JSON choice is read from the call as it was given.
Answer epfCertifiedAdapterResult(const Invocation& call, Result r) {
  return {certifiedAdapterResult(call, std::move(r)), 0, "", answersInJSON(call)};
}

}  // namespace kezcli
