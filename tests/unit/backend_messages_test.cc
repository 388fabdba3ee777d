#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "backend/messages.h"

namespace orivane::backend {
namespace {

TEST(ExitStatusText, DecimalOrHexForNegativeCodes) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "exit code: 0"},
      {3, "exit code: 3"},
      {137, "exit code: 137"},
      {2147483647, "exit code: 2147483647"},
      {-1, "exit code: 0xffffffff"},
      {static_cast<std::int32_t>(0xC0000005), "exit code: 0xc0000005"},
      {-2147483647 - 1, "exit code: 0x80000000"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(exit_status_text(code), text) << code;
}

TEST(Messages, ExactTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {backend_files_missing_message("/opt/orivane"), "ملفات الباكند غير موجودة داخل /opt/orivane"},
      {ui_files_missing_message(), "ملفات الواجهة غير موجودة"},
      {program_missing_message("/opt/orivane/backend/run_server"),
       "ملف التشغيل غير موجود: /opt/orivane/backend/run_server"},
      {start_failed_message("/b/run_server", "Permission denied (os error 13)"),
       "تعذّر تشغيل الباكند (/b/run_server): Permission denied (os error 13)"},
      {stopped_during_start_message(3, "a\nb"),
       "الباكند توقف أثناء التشغيل (exit code: 3).\n\na\nb"},
      {stopped_during_start_message(-1, ""),
       "الباكند توقف أثناء التشغيل (exit code: 0xffffffff).\n\n"},
      {readiness_late_message("tail"), "الباكند تأخر أكثر من 90 ثانية.\n\ntail"},
  };
  for (const auto& [made, expected] : cases) EXPECT_EQ(made, expected);
}

}  // namespace
}  // namespace orivane::backend
