/*
 * PastaTemp creates a randomly named directory under the system temp path and removes it with all
 * its contents on destruction, ignoring errors. Gravar and Ler write and read whole files in
 * binary mode.
 */
#pragma once
// Small helpers for tests that work on real files.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace teste {

class PastaTemp {
 public:
  PastaTemp() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("zebnfe-teste-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~PastaTemp() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PastaTemp(const PastaTemp&) = delete;
  PastaTemp& operator=(const PastaTemp&) = delete;
  // With no name it gives the directory itself.
  std::string Caminho(const std::string& nome = "") const { return (path_ / nome).string(); }

 private:
  std::filesystem::path path_;
};

inline void Gravar(const std::string& caminho, const std::string& conteudo) {
  std::ofstream(caminho, std::ios::binary) << conteudo;
}

inline std::string Ler(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace teste
