// The scope file: its strict reader, its validation into ordered findings, its digest and the
// private-network test.
#include <algorithm>
#include <set>

#include "internal/discoveryadmission/discoveryadmission.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/jsonx/reader.h"
#include "internal/netaddr/netaddr.h"
#include "internal/platform/hashing.h"
#include "internal/textutil/textutil.h"

namespace discoveryadmission {

namespace {

// The reader is bound to the members of s by address, so s must stay alive and in place until the
// read is over. scopeReader makes a new one for each list item.
jsonx::RecordReader seedReader(AssetSeed& s) {
  jsonx::RecordReader r("discoveryadmission.AssetSeed");
  r.field("id", &s.id).field("kind", &s.kind).field("address", &s.address);
  return r;
}

// Key names here and in ScopePackage::toJSON are the same eleven, so a written package can be read
// back; a key renamed in one place must be renamed in the other. The reader and both lambdas refer
// to p, which therefore has to outlive the returned reader.
jsonx::RecordReader scopeReader(ScopePackage& p) {
  jsonx::RecordReader r("discoveryadmission.ScopePackage");
  r.field("schema", &p.schema)
      .field("mode", &p.mode)
      .field("operator_approved", &p.operator_approved)
      .field("authorized_cidrs", &p.authorized_cidrs)
      .field("read_only_protocols", &p.read_only_protocols)
      .field("admission_permitted", &p.admission_permitted)
      .field("control_permitted", &p.control_permitted)
      .field("bridge_control_mode", &p.bridge_control_mode)
      .field("ai_direct_mutation", &p.ai_direct_mutation)
      .field("automatic_admission", &p.automatic_admission)
      .custom("authorized_asset_seed", [&p](const jsonx::Value& v, const std::string& path) -> Error {
        // A custom handler gets the raw value, so it has to check the type itself before it walks
        // the items.
        if (!v.isArray()) return jsonx::typeError(v, path, "[]discoveryadmission.AssetSeed");
        // Seeds are gathered in a local list and stored only after the last item has been read, so
        // a bad item never leaves half a list in p. An empty array still sets the optional, which
        // keeps "given but empty" apart from "not given".
        std::vector<AssetSeed> seeds;
        for (const auto& item : v.items()) {
          AssetSeed s;
          // A null item is accepted and gives a seed with empty fields; ValidateScope then reports
          // it as asset_id_required.
          if (Error e = seedReader(s).read(item)) return e;
          seeds.push_back(std::move(s));
        }
        p.authorized_asset_seed = std::move(seeds);
        return {};
      }, [&p] { p.authorized_asset_seed.reset(); });
  return r;
}

// An absent list becomes null and a present but empty one stays [], so the difference survives
// writing.
jsonx::Value optionalList(const OptionalList& list) { return list ? jsonx::Value::strings(*list) : jsonx::Value(); }

// The result is a reference into the caller's list, or to one shared empty vector. That vector is
// static because a reference to a local would dangle; the caller must keep the list alive while it
// uses the result.
const std::vector<std::string>& listOrEmpty(const OptionalList& list) {
  static const std::vector<std::string> none;
  return list ? *list : none;
}

// Works like listOrEmpty: the result points into scope, so never pass a temporary and keep the
// reference.
const std::vector<AssetSeed>& seedsOf(const ScopePackage& scope) {
  static const std::vector<AssetSeed> none;
  return scope.authorized_asset_seed ? *scope.authorized_asset_seed : none;
}

// Lower case for the write-word test: ASCII, and the capital I with a dot, which lower-cases
// to a plain "i", so that no spelling of a write word slips past the test.
std::string lowerForWords(std::string_view s) {
  std::string out;
  // The loop header has no step because characters differ in length: i moves on by the len that
  // decodeRune reports.
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const char32_t r = textutil::decodeRune(s, i, len);
    if (r == U'\u0130') out += 'i';
    else if (r < 0x80) out += static_cast<char>(r >= 'A' && r <= 'Z' ? r - 'A' + 'a' : r);
    else out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// Entries must be lower case, since they are compared with text that lowerForWords has already
// lowered.
const char* const kWriteWords[] = {"write", "control", "set", "exec", "shell", "credential", "exploit"};

// Matches anywhere in the text, not only on whole words: "snmp-set" and "snmpset" are both caught
// by "set".
bool hasWriteWord(std::string_view lowered) {
  for (const char* w : kWriteWords)
    if (textutil::contains(lowered, w)) return true;
  return false;
}

// ValidateScope reports each finding through here, so a finding cannot be added without the status
// turning to FAIL. Findings keep the order of the calls.
void fail(ScopeReport& r, std::string finding) {
  r.status = "FAIL";
  r.findings.push_back(std::move(finding));
}

}  // namespace

jsonx::Value ScopePackage::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("mode", mode);
  v.add("operator_approved", operator_approved);
  v.add("authorized_cidrs", optionalList(authorized_cidrs));
  v.add("read_only_protocols", optionalList(read_only_protocols));
  v.add("admission_permitted", admission_permitted);
  v.add("control_permitted", control_permitted);
  v.add("bridge_control_mode", bridge_control_mode);
  v.add("ai_direct_mutation", ai_direct_mutation);
  v.add("automatic_admission", automatic_admission);
  // Absent and empty are kept apart here as well: null for no list, [] for a list without seeds.
  if (authorized_asset_seed) {
    jsonx::Value list = jsonx::Value::array();
    for (const auto& s : *authorized_asset_seed) {
      jsonx::Value item = jsonx::Value::object();
      item.add("id", s.id);
      item.add("kind", s.kind);
      item.add("address", s.address);
      list.push(std::move(item));
    }
    v.add("authorized_asset_seed", std::move(list));
  } else {
    v.add("authorized_asset_seed", jsonx::Value());
  }
  return v;
}

// Reads into a local package and moves it to out only on success, so after an error out is empty
// rather than half filled or still holding old values. As out is cleared first, text must not
// point into it.
Error parseScope(std::string_view text, ScopePackage& out) {
  out = ScopePackage{};
  ScopePackage p;
  if (Error e = scopeReader(p).readText(text)) return e;
  out = std::move(p);
  return {};
}

Error ReadScopeFile(std::string_view path, ScopePackage& out) {
  out = ScopePackage{};
  // Trimming serves this test only; the path is passed on as given, with any outer spaces still in
  // it.
  if (textutil::trimSpace(path).empty()) return Error::make("scope input is required");
  ScopePackage p;
  // The bytes exactly as stored: a byte-order mark is not skipped and fails the parse.
  if (Error e = evidencekit::readPlainJSON(path, scopeReader(p))) return e;
  out = std::move(p);
  return {};
}

// The last four entries are constants, not fields: being listed in the inventory means an asset
// was observed and nothing more.
jsonx::Value ObservedAsset::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("asset_id", asset_id);
  v.add("kind", kind);
  v.add("address", address);
  v.add("state", "observed");
  v.add("admitted", false);
  v.add("controlled", false);
  v.add("ai_recommendation_only", true);
  return v;
}

// An empty inventory is written as null, not as [].
jsonx::Value ScopeReport::inventoryJSON() const {
  if (observed_assets.empty()) return jsonx::Value();
  jsonx::Value list = jsonx::Value::array();
  for (const auto& a : observed_assets) list.push(a.toJSON());
  return list;
}

jsonx::Value ScopeReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", kScopeSchema);
  v.add("status", status);
  // ValidateScope leaves created_utc empty, and the key is then left out altogether, so the same
  // package gives the same report text until a caller sets a time.
  if (!created_utc.empty()) v.add("created_utc", created_utc);
  v.add("discovery_scope_valid", valid());
  v.add("exact_scope_required", true);
  v.add("wildcard_scope_rejected", wildcard_scope_rejected);
  v.add("out_of_scope_rejected", true);
  v.add("read_only_mode", read_only_mode);
  v.add("operator_approved", operator_approved);
  // These are fixed and not copied from the package. A package with bridge_control_mode true gets
  // the finding bridge_control_mode_must_be_false, while this key still reads false.
  for (const char* key : {"admission_performed", "control_performed", "bridge_control_mode", "ai_direct_mutation",
                          "automatic_admission", "mutates_runtime", "requires_network"})
    v.add(key, false);
  v.add("authorized_cidrs", jsonx::Value::stringsOrNull(authorized_cidrs));
  v.add("read_only_protocols", jsonx::Value::stringsOrNull(read_only_protocols));
  v.add("observed_asset_count", static_cast<std::int64_t>(observed_assets.size()));
  v.add("observed_assets", inventoryJSON());
  v.add("topology_digest_sha256", topology_digest_sha256);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

bool privateIPv4CIDR(std::string_view text) {
  const auto net = netaddr::parseCIDR(text);
  if (!net) return false;
  // The whole range counts, not the address written before the slash: 10.0.0.0/1 reaches far
  // past 10.0.0.0/8. A network given in its IPv4-mapped IPv6 form is compared as that range
  // (it can only lie inside the IPv4 space with a prefix of at least 96); any other IPv6
  // network lies outside every private IPv4 range.
  if (!net->address.v4 && !net->address.isV4Mapped()) return false;
  for (const char* range : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"})
    if (net->within(*netaddr::parseCIDR(range))) return true;
  return false;
}

std::string scopeDigest(const ScopePackage& scope) {
  std::vector<std::string> texts{scope.schema, scope.mode};
  for (const auto& c : listOrEmpty(scope.authorized_cidrs)) texts.push_back(c);
  for (const auto& p : listOrEmpty(scope.read_only_protocols)) texts.push_back(p);
  for (const auto& s : seedsOf(scope)) texts.push_back(s.id + "|" + s.kind + "|" + s.address);
  std::sort(texts.begin(), texts.end());
  return platform::sha256Hex(textutil::joinStrings(texts, "\n"));
}

// Runs every check without stopping at the first failure, so one report lists all problems. The
// order of the checks is the order of the findings, and moving a check changes the output.
ScopeReport ValidateScope(const ScopePackage& scope) {
  ScopeReport r;
  if (scope.schema != kScopeSchema) fail(r, "scope_schema_mismatch");
  // Mode is compared without case or outer spaces, so " Read_Only " passes, whereas the schema
  // above must match exactly.
  r.read_only_mode = textutil::equalFold(textutil::trimSpace(scope.mode), "read_only");
  if (!r.read_only_mode) fail(r, "mode_must_be_read_only");
  r.operator_approved = scope.operator_approved;
  if (!scope.operator_approved) fail(r, "operator_approval_required");
  if (scope.admission_permitted) fail(r, "admission_must_be_false");
  if (scope.control_permitted) fail(r, "control_must_be_false");
  if (scope.bridge_control_mode) fail(r, "bridge_control_mode_must_be_false");
  if (scope.ai_direct_mutation) fail(r, "ai_direct_mutation_must_be_false");
  if (scope.automatic_admission) fail(r, "automatic_admission_must_be_false");
  const auto& cidrs = listOrEmpty(scope.authorized_cidrs);
  const auto& protocols = listOrEmpty(scope.read_only_protocols);
  const auto& seeds = seedsOf(scope);
  // An absent list and an empty one end in the same finding, since both arrive here as an empty
  // vector.
  if (cidrs.empty()) fail(r, "authorized_cidrs_required");
  if (protocols.empty()) fail(r, "read_only_protocols_required");
  if (seeds.empty()) fail(r, "authorized_asset_seed_required");

  for (const auto& raw : cidrs) {
    const std::string c = textutil::trim(raw);
    if (c == "0.0.0.0/0" || c == "::/0") {
      r.wildcard_scope_rejected = true;
      fail(r, "wildcard_scope_rejected:" + c);
    } else if (!netaddr::parseCIDR(c)) {
      fail(r, "invalid_cidr:" + c);
    } else if (!privateIPv4CIDR(c)) {
      // Reached by every network that parses but is not private IPv4, including loopback and IPv6
      // ones such as fd00::/8.
      fail(r, "public_cidr_requires_separate_contract:" + c);
    }
  }
  for (const auto& raw : protocols) {
    // The lowered copy is used for the tests only; the finding quotes the protocol as it was
    // written.
    const std::string p = lowerForWords(textutil::trimSpace(raw));
    if (p.empty()) fail(r, "empty_read_only_protocol");
    else if (hasWriteWord(p)) fail(r, "non_read_only_protocol_rejected:" + raw);
  }
  std::set<std::string> accepted;
  for (const auto& s : seeds) {
    const std::string id = textutil::trim(s.id);
    if (id.empty()) {
      fail(r, "asset_id_required");
    } else if (!accepted.insert(id).second) {
      // The first seed with an id wins. Ids are compared after trimming but with case, so "gw-01"
      // and " gw-01 " collide while "GW-01" is another asset.
      fail(r, "duplicate_asset_id:" + id);
    } else {
      // Assets are collected whatever the earlier checks found, so a failed report can still carry
      // an inventory; look at the status before using it.
      r.observed_assets.push_back({id, textutil::trim(s.kind), textutil::trim(s.address)});
    }
  }
  r.authorized_cidrs = cidrs;
  r.read_only_protocols = protocols;
  // Computed from the package as given, also when validation has failed.
  r.topology_digest_sha256 = scopeDigest(scope);
  return r;
}

}  // namespace discoveryadmission
