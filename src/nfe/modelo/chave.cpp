/*
 * Builds and checks NF-e access keys and the CNPJ and CPF numbers they carry. ComporChaveAcesso
 * joins fixed-width decimal parts made by Parte, draws a cNF from GerarCodigoNumerico when none is
 * given, and appends the modulo-11 digit from DigitoVerificador. ChaveValida and CnpjValido reuse
 * that digit routine, while CpfValido has its own weights. CNFDaChave and CDVDaChave read parts
 * back by their fixed positions.
 */
#include "nfe/modelo/chave.hpp"

#include <array>
#include <random>
#include <string>

#include "base/texto.hpp"

namespace zeb::nfe {

namespace {

// Decimal text padded on the left to `largura`; a longer one keeps its leftmost digits.
std::string Parte(long long valor, size_t largura) {
  // A negative value is written as zero, so Parte(-5, 2) gives "00".
  if (valor < 0) valor = 0;
  std::string s = std::to_string(valor);
  if (s.size() < largura) return std::string(largura - s.size(), '0') + s;
  // Parte(12345, 3) gives "123".
  return s.substr(0, largura);
}

constexpr std::array<int, 20> kProibidos{0,        11111111, 22222222, 33333333, 44444444, 55555555, 66666666,
                                         77777777, 88888888, 99999999, 12345678, 23456789, 34567890, 45678901,
                                         56789012, 67890123, 78901234, 89012345, 90123456, 1234567};

}  // namespace

int DigitoVerificador(const std::string& digitos) {
  int soma = 0, peso = 2;
  // The loop walks from the last digit with weights 2, 3, …, 9 and then restarts at 2. For "12":
  // 2·2 + 1·3 = 7, 7 % 11 = 7, and the digit is 11 − 7 = 4.
  for (size_t i = digitos.size(); i-- > 0;) {
    soma += (digitos[i] - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  int r = soma % 11;
  // Remainders 0 and 1 would give 11 or 10, which are not single digits, so both become 0.
  return r <= 1 ? 0 : 11 - r;
}

bool CodigoNumericoProibido(int cNF, int nNF) {
  if (cNF == nNF) return true;
  for (int p : kProibidos)
    if (cNF == p) return true;
  return false;
}

int GerarCodigoNumerico(int nNF) {
  // The generator is thread_local, so each thread seeds its own once and needs no lock.
  thread_local std::mt19937 gerador{std::random_device{}()};
  std::uniform_int_distribution<int> dist(0, 99999998);
  int c;
  // Only one nNF and a fixed list are excluded, so redrawing ends after very few tries.
  do c = dist(gerador);
  while (CodigoNumericoProibido(c, nNF));
  return c;
}

std::string ComporChaveAcesso(int cUF, const DataHora& dEmi, const std::string& cnpjCpf, int modelo, int serie,
                              int nNF, int tpEmisCodigo, int cNF) {
  if (cNF <= 0) cNF = GerarCodigoNumerico(nNF);
  std::string doc = ApenasDigitos(cnpjCpf);
  // An 11-digit CPF becomes "000" plus the CPF. The substr below cuts any longer input to 14
  // digits.
  if (doc.size() < 14) doc = std::string(14 - doc.size(), '0') + doc;
  // The parts are 2+2+2+14+2+3+9+1+8 = 43 digits, and the check digit makes 44.
  std::string chave = Parte(cUF, 2) + Parte(dEmi.ano % 100, 2) + Parte(dEmi.mes, 2) + doc.substr(0, 14) +
                      Parte(modelo, 2) + Parte(serie, 3) + Parte(nNF, 9) + Parte(tpEmisCodigo, 1) + Parte(cNF, 8);
  return chave + std::to_string(DigitoVerificador(chave));
}

int CNFDaChave(const std::string& chave) {
  if (chave.size() < 43) return 0;
  // cNF is the 8 characters at zero-based offset 35, just before the check digit.
  return std::stoi(chave.substr(35, 8));
}

int CDVDaChave(const std::string& chave) {
  // A missing or non-digit last character gives 0.
  if (chave.empty() || chave.back() < '0' || chave.back() > '9') return 0;
  return chave.back() - '0';
}

bool ChaveComFormato(const std::string& chave) { return chave.size() == 44 && SoDigitos(chave); }

bool ChaveValida(const std::string& chave) {
  if (!ChaveComFormato(chave)) return false;
  return DigitoVerificador(chave.substr(0, 43)) == chave[43] - '0';
}

bool CnpjValido(const std::string& c) {
  if (c.size() != 14 || c.find_first_not_of("0123456789") != std::string::npos || c == std::string(14, '0'))
    return false;
  // The first check digit covers 12 digits and the second covers 13, including the first.
  return DigitoVerificador(c.substr(0, 12)) == c[12] - '0' && DigitoVerificador(c.substr(0, 13)) == c[13] - '0';
}

bool CpfValido(const std::string& c) {
  // c[0] is read only after the size is known to be 11. Numbers like "11111111111" are refused.
  if (c.size() != 11 || c.find_first_not_of("0123456789") != std::string::npos || c == std::string(11, c[0]))
    return false;
  auto dv = [&](int n) {
    int soma = 0;
    // Weights run from n+1 down to 2 from the left, so 10..2 for the first digit and 11..2 for the
    // second.
    for (int i = 0; i < n; ++i) soma += (c[i] - '0') * (n + 1 - i);
    int r = (soma * 10) % 11;
    return r == 10 ? 0 : r;
  };
  return dv(9) == c[9] - '0' && dv(10) == c[10] - '0';
}

}  // namespace zeb::nfe
