#pragma once
// The process locale the window's toolkit sets on a Brazilian desktop (LANG=pt_BR.UTF-8:
// a comma before the decimals), for the life of one scope. scripts/setup generates it.
//
//   teste::LocalePtBr pt;
//   ASSERT_TRUE(pt.Ativo()) << teste::LocalePtBr::kAusente;
#include <clocale>
#include <cstdio>
#include <string>

namespace teste {

class LocalePtBr {
 public:
  static constexpr const char* kAusente = "locale pt_BR.UTF-8 ausente nesta máquina: rode scripts/setup";

  LocalePtBr() {
    anterior_ = std::setlocale(LC_ALL, nullptr);
    ativo_ = std::setlocale(LC_ALL, "pt_BR.UTF-8") != nullptr;
  }
  ~LocalePtBr() { std::setlocale(LC_ALL, anterior_.c_str()); }
  LocalePtBr(const LocalePtBr&) = delete;
  LocalePtBr& operator=(const LocalePtBr&) = delete;

  // True when the locale is in force and really writes "4,00" through the C library.
  bool Ativo() const {
    char b[16];
    std::snprintf(b, sizeof b, "%.2f", 4.0);
    return ativo_ && std::string(b) == "4,00";
  }

 private:
  std::string anterior_;
  bool ativo_ = false;
};

}  // namespace teste
