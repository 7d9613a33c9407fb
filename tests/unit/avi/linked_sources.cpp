// unit_avi links the AVI module alone. The source probe (app) and the probe command (cli)
// need nothing beyond that module and header-only common helpers, so their sources are
// compiled into this test directly. Drop this file once unit_avi links zentrova_app and
// zentrova_cli_commands.
#include "app/source_probe.cpp"   // NOLINT(bugprone-suspicious-include)
#include "cli/probe_command.cpp"  // NOLINT(bugprone-suspicious-include)
