// The run driver's block, log and exit statuses.
#include <gtest/gtest.h>

#include "app/frm_backup_and_repair.h"
#include "tests/support/fake_services.h"
#include "tests/support/log_lines.h"

namespace {

using testing_support::FakeServices;
using testing_support::kSeparator;

TEST(RunDriver, ClosesTheReportAndAppendsItToTheLog) {
  FakeServices services;
  services.setClock(
      {testing_support::day(2026, 12, 8, 3, 0, 0), testing_support::day(2026, 12, 8, 3, 0, 7)});
  app::frmBackupAndRepair form(services);
  EXPECT_EQ(form.Form_Load(), app::kExitStoppedOrFailed);
  std::string block = std::string("Start at 2026-12-08 03:00:00\r\nInifile niet gevonden\r\n") +
                      "End at 2026-12-08 03:00:07\r\n" + kSeparator + "\r\n\r\n";
  ASSERT_TRUE(services.has(FakeServices::kLogPath));
  EXPECT_EQ(services.files.back().content, block);
  EXPECT_EQ(form.lblOutput.caption() + "\r\n", block);
}

TEST(RunDriver, ExitStatusTellsTheSchedulerHowTheRunEnded) {
  auto configured = [](FakeServices& services, const std::string& database) {
    services.addFile(FakeServices::kSettingsPath, "[settings]\nDatabase=/data/muTesselDb.mdb\n");
    services.addFile("/data/muTesselDb.mdb", database);
  };
  FakeServices done;
  configured(done, testing_support::soundDatabase());
  EXPECT_EQ(app::frmBackupAndRepair(done).Form_Load(), app::kExitDone);
  // The day's copy now exists: the second run has nothing to do.
  EXPECT_EQ(app::frmBackupAndRepair(done).Form_Load(), app::kExitDone);

  // Without a driver the night did all it could, unless the copy is damaged.
  for (const std::string& database : {testing_support::soundDatabase(), std::string()}) {
    FakeServices noDriver;
    configured(noDriver, database);
    noDriver.repairOutcome = {false, "General installer error (no driver)", true};
    EXPECT_EQ(app::frmBackupAndRepair(noDriver).Form_Load(),
              database.empty() ? app::kExitStoppedOrFailed : app::kExitNoDriver);
  }

  FakeServices unwritable;
  unwritable.appendRaises = platform::RunTimeError(75, "Permission denied");
  testing::internal::CaptureStderr();
  EXPECT_EQ(app::frmBackupAndRepair(unwritable).Form_Load(), app::kExitLogNotWritten);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "muTesselServerDbBackupandRepair: cannot write the run log " + FakeServices::kLogPath +
                ": Permission denied\n");
}

TEST(RunDriver, PingsRetryOnlyAQuickFailureShowOnlyTheHostAndEndFailedWithoutTheLog) {
  FakeServices services;
  const std::string key = "https://me:secret@hc.example:8443/key";
  services.addFile(FakeServices::kSettingsPath,
                   "[settings]\nDatabase=/data/muTesselDb.mdb\nPingUrl=" + key + "\n");
  services.addFile("/data/muTesselDb.mdb", testing_support::soundDatabase());
  services.answers = {{false, false, "refused"}, {true, false, ""}, {false, true, "slow"}};
  services.appendRaises = platform::RunTimeError(75, "Permission denied");
  app::frmBackupAndRepair form(services);
  EXPECT_EQ(form.Form_Load(), app::kExitLogNotWritten);  // with its line on standard error
  EXPECT_EQ(services.pings,
            (std::vector<std::string>{key + "/start", key + "/start", key, key + "/fail"}));
  EXPECT_NE(form.lblOutput.caption().find(
                "End ping to https://hc.example failed: no answer within 10 seconds\r\nEnd at "),
            std::string::npos);

  FakeServices noAddress;
  noAddress.addFile(FakeServices::kSettingsPath, "[settings]\nPingUrl=hc.example/key\n");
  app::frmBackupAndRepair unsent(noAddress);
  EXPECT_EQ(unsent.Form_Load(), app::kExitStoppedOrFailed);
  EXPECT_TRUE(noAddress.pings.empty());
  EXPECT_NE(unsent.lblOutput.caption().find(
                "Ping not sent: PingUrl is not an http:// or https:// address\r\nEnd at "),
            std::string::npos);
}

}  // namespace
