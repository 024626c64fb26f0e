#pragma once
// Where the tests find ../shared: ZEBNFE_SHARED_DIR in the environment, the folder
// beside the repository, or the one beside a worktrees folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace teste {

inline std::string PastaShared() {
  std::vector<std::string> bases{std::string(ZEBNFE_SHARED_DIR), std::string(ZEBNFE_SOURCE_DIR) + "/../../shared"};
  if (const char* env = std::getenv("ZEBNFE_SHARED_DIR"); env && *env) bases.insert(bases.begin(), env);
  for (const auto& b : bases)
    if (std::filesystem::exists(b + "/nfe-schemas/PL_010b_V1.30/nfe_v4.00.xsd")) return b;
  return bases.front();
}

// The official schema folder, without and with a trailing '/'.
inline std::string PastaSchemasOficiais() { return PastaShared() + "/nfe-schemas/PL_010b_V1.30"; }
inline std::string SchemasOficiais() { return PastaSchemasOficiais() + "/"; }

}  // namespace teste
