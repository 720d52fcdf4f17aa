/*
 * Answers the version option with one line and an exit code, and lists the files and arguments by
 * which an installed version is checked.
 */
#include "main/update/self_check.hpp"

#include <cstdio>
#include <string>

#include "build_settings.hpp"
#include "utils/locale.hpp"

namespace app {

bool is_self_check(int argc, char** argv) {
  return argc == 2 && argv[1] != nullptr && std::string_view(argv[1]) == kSelfCheckOption;
}

int answer_self_check() {
  std::printf("%s\n", build_settings::kVersion);
  // printf may only fill the buffer; flushing shows whether the line could be written, and failure
  // gives exit code 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

platform::updater::VersionCheck installed_version_check() {
  platform::updater::VersionCheck check;
  check.program = "bin/tarova-didi";
  check.files.emplace_back("bin/webext/libtarova-webext.so");
  for (const auto code : utils::kLanguageCodes)
    if (auto table = utils::i18n_table_path("bin", code)) check.files.push_back(*table);
  check.self_check_args = {std::string(kSelfCheckOption)};
  return check;
}

}  // namespace app
