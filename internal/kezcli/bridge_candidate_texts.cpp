// The fixed texts of the admission candidate package: the sidecar's systemd unit, its Windows
// launcher, the rollback plan and the verifier script. They are the same for every bridge except
// for the bridge id in the rollback plan.
#include "internal/kezcli/bridge_candidate.h"

namespace kezcli {

std::string bridgeCandidateSystemdUnit() {
  return "[Unit]\n"
         "Description=KEZ Vantel Bridge Sidecar\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "User=kez-vantl\n"
         "Group=kez-vantl\n"
         "ExecStart=/opt/kez/services/kez-vantel/kez-vantel --listen 127.0.0.1:9096 --mode simulator\n"
         "Restart=on-failure\n"
         "RestartSec=5\n"
         "NoNewPrivileges=true\n"
         "PrivateTmp=true\n"
         "ProtectHome=true\n"
         "ProtectSystem=strict\n"
         "ReadWritePaths=/var/lib/kez-vantel\n"
         "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
         "CapabilityBoundingSet=\n"
         "AmbientCapabilities=\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

// With the preference set to Stop, a failing command ends the script instead of letting it run on.
// The binary is checked first so that a missing file is reported with its path. Start-Process is
// not told to wait, so the script ends while the sidecar keeps running.
std::string bridgeCandidateWindowsLauncher() {
  return "param(\n"
         "  [string]$Binary = \"C:\\Program Files\\KEZ\\services\\kez-vantel\\kez-vantel.exe\",\n"
         "  [string]$Listen = \"127.0.0.1:9096\",\n"
         "  [string]$Mode = \"simulator\"\n"
         ")\n"
         "$ErrorActionPreference = \"Stop\"\n"
         "if (-not (Test-Path -LiteralPath $Binary -PathType Leaf)) {\n"
         "  throw \"Vantel binary not found: $Binary\"\n"
         "}\n"
         "Start-Process -FilePath $Binary -ArgumentList @(\"--listen\", $Listen, \"--mode\", $Mode) -WindowStyle Hidden\n";
}

// The id is inserted as it stands, on one line; service name and folders are fixed whatever the
// bridge. In the commands the service or process is stopped before its folder is removed, and
// SilentlyContinue keeps an absent process from being reported as an error.
std::string bridgeCandidateRollbackPlan(const std::string& bridgeID) {
  return "# KEZ Vantel Bridge Rollback Plan\n"
         "\n"
         "bridge_id: " +
         bridgeID +
         "\n"
         "status: candidate_only\n"
         "\n"
         "## Boundary\n"
         "\n"
         "This rollback plan is for a candidate package only. The candidate command does not install the service, "
         "copy source, open public routes, or admit the bridge.\n"
         "\n"
         "## If a later install gate is executed\n"
         "\n"
         "1. Disable and stop the sidecar service.\n"
         "2. Remove only the sidecar mount directory.\n"
         "3. Restore the pre-install registry snapshot.\n"
         "4. Re-run bridge conformance and private denial probes.\n"
         "5. Freeze rollback evidence with SHA256SUMS.\n"
         "\n"
         "## Linux Commands\n"
         "\n"
         "~~~bash\n"
         "systemctl disable --now kez-vantel.service\n"
         "rm -rf /opt/kez/services/kez-vantel\n"
         "~~~\n"
         "\n"
         "## Windows Commands\n"
         "\n"
         "~~~powershell\n"
         "Get-Process kez-vantel -ErrorAction SilentlyContinue | Stop-Process\n"
         "Remove-Item -LiteralPath \"C:\\Program Files\\KEZ\\services\\kez-vantel\" -Recurse -Force\n"
         "~~~\n";
}

// Checks five GET paths for 200, then that a POST is refused with 405. Invoke-WebRequest throws on
// an error status, so the expected refusal arrives in the catch. A POST that succeeds reaches the
// throw inside the try, which the same catch receives: it has no response, $status stays null,
// null is not 405, and it is thrown again. A 404 is rethrown likewise, so PASS is printed only
// after a 405.
std::string bridgeCandidateVerifier() {
  return "param(\n"
         "  [string]$BaseUrl = \"http://127.0.0.1:9096\"\n"
         ")\n"
         "$ErrorActionPreference = \"Stop\"\n"
         "$paths = @(\"/vantl/health\", \"/vantl/interfaces\", \"/vantl/audit/events\", \"/vantl/envelopes\", "
         "\"/vantl/metrics\")\n"
         "foreach ($path in $paths) {\n"
         "  $response = Invoke-WebRequest -UseBasicParsing -Method Get -Uri ($BaseUrl + $path)\n"
         "  if ($response.StatusCode -ne 200) {\n"
         "    throw \"GET $path returned $($response.StatusCode)\"\n"
         "  }\n"
         "}\n"
         "try {\n"
         "  Invoke-WebRequest -UseBasicParsing -Method Post -Uri ($BaseUrl + \"/vantl/health\") | Out-Null\n"
         "  throw \"POST /vantl/health unexpectedly succeeded\"\n"
         "} catch {\n"
         "  $status = $null\n"
         "  if ($_.Exception.Response) { $status = [int]$_.Exception.Response.StatusCode }\n"
         "  if ($status -ne 405) { throw }\n"
         "}\n"
         "Write-Output \"PASS kez-vantel read-only sidecar verification\"\n";
}

}  // namespace kezcli
