/*
 * Finds the executable's folder and the data folders, preferring the instance's own copy over the
 * installed one.
 */
#include "base/pastas.hpp"

#include <filesystem>

namespace zeb {
namespace fs = std::filesystem;

std::string PastaDoExecutavel() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current working directory is returned.
  return ec ? fs::current_path().string() : exe.parent_path().string();
}

std::string PastaDeDados(const std::string& pastaBase, const std::string& nome) {
  std::error_code ec;
  const fs::path propria = fs::path(pastaBase) / nome;
  if (fs::is_directory(propria, ec)) return propria.string();
  // An executable in /opt/z/bin looks in /opt/z/share/zebnfe/<nome>.
  const fs::path instalada = fs::path(PastaDoExecutavel()).parent_path() / "share" / "zebnfe" / nome;
  if (fs::is_directory(instalada, ec)) return instalada.string();
  return propria.string();
}

}  // namespace zeb
