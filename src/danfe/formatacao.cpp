/*
 * Turns amounts, tax ids, postcodes, phones, dates, note numbers and access keys into the print
 * forms the DANFE shows. Both FormatarValor overloads first get dot-decimal text with the wanted
 * decimals, which Brasileiro then regroups. The other functions work alone, most of them on the
 * digits of their input, and return the input as given when its length fits no known form.
 */
#include "danfe/formatacao.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/texto.hpp"

namespace zeb::danfe {

namespace {
// "-1234.5600" -> "-1.234,56" (the text already has the wanted decimals).
std::string Brasileiro(const std::string& ponto) {
  std::string sinal, inteiro = ponto, decimais;
  if (!inteiro.empty() && inteiro[0] == '-') {
    sinal = "-";
    inteiro.erase(0, 1);
  }
  auto p = inteiro.find('.');
  if (p != std::string::npos) {
    decimais = inteiro.substr(p + 1);
    inteiro.resize(p);
  }
  std::string agrupado;
  for (size_t i = 0; i < inteiro.size(); ++i) {
    // A dot goes before each digit that leaves a multiple of three digits to its right: "1234"
    // gives "1.234", "1234567" gives "1.234.567".
    if (i > 0 && (inteiro.size() - i) % 3 == 0) agrupado += '.';
    agrupado += inteiro[i];
  }
  if (sinal == "-" && agrupado.find_first_not_of("0.") == std::string::npos &&
      decimais.find_first_not_of('0') == std::string::npos)
    sinal.clear();  // no "-0,00"
  return sinal + agrupado + (decimais.empty() ? "" : "," + decimais);
}
}  // namespace

std::string FormatarValor(nfe::Fixed4 v, int casas) { return Brasileiro(v.Formatar(casas)); }

std::string FormatarValor(double v, int casas) { return Brasileiro(DecimalFixo(v, casas)); }

std::string FormatarCNPJCPF(const std::string& texto) {
  // Only digits count, so an already punctuated number is rebuilt; 14 or 11 digits are reformatted
  // and any other text comes back as given.
  std::string d = ApenasDigitos(texto);
  if (d.size() == 14)
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12);
  if (d.size() == 11) return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
  return texto;
}

std::string FormatarCEP(int cep) {
  if (cep <= 0) return "";
  char buf[16];
  // The integer has no leading zeros; %05d puts them back: 1310100 splits into 1310 and 100,
  // giving "01310-100".
  std::snprintf(buf, sizeof buf, "%05d-%03d", cep / 1000, cep % 1000);
  return buf;
}

std::string FormatarFone(const std::string& fone) {
  std::string d = ApenasDigitos(fone);
  if (d.size() == 10) return "(" + d.substr(0, 2) + ")" + d.substr(2, 4) + "-" + d.substr(6);
  if (d.size() == 11) return "(" + d.substr(0, 2) + ")" + d.substr(2, 5) + "-" + d.substr(7);
  if (d.size() == 8) return d.substr(0, 4) + "-" + d.substr(4);
  return fone;
}

std::string FormatarData(const nfe::DataHora& d) {
  if (!d.TemData()) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.dia, d.mes, d.ano);
  return buf;
}

std::string FormatarHora(const nfe::DataHora& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hora, d.minuto, d.segundo);
  return buf;
}

std::string FormatarDataHora(const nfe::DataHora& d) {
  if (!d.TemData()) return "";
  return FormatarData(d) + " " + FormatarHora(d);
}

std::string FormatarNumeroNota(int nNF) {
  char buf[16];
  // A negative number prints as zero and only the last nine digits are kept: 123 gives
  // "000000123", split into "000.000.123".
  std::snprintf(buf, sizeof buf, "%09d", nNF < 0 ? 0 : nNF % 1000000000);
  std::string s = buf;
  return s.substr(0, 3) + "." + s.substr(3, 3) + "." + s.substr(6, 3);
}

std::string FormatarChave(const std::string& chave) {
  std::string r;
  for (size_t i = 0; i < chave.size(); ++i) {
    // A space goes before every fourth character, whatever the characters are; a 44-character key
    // gives eleven groups.
    if (i > 0 && i % 4 == 0) r += ' ';
    r += chave[i];
  }
  return r;
}

}  // namespace zeb::danfe
