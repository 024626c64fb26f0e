// zebnfe-cli chave: composes the 44-digit access key of an NF-e.
#include <charconv>
#include <iostream>
#include <string>

#include "cli/comandos.hpp"
#include "nfe/assinatura/certificado.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/modelo/data_hora.hpp"
#include "nfe/modelo/uf.hpp"

namespace zeb::cli {
namespace {

// The value as a whole number, or -1 when it is not digits only (at most 9 of them).
long long Digitos(const std::string& t) {
  // The value -1 marks anything unusable. The 9-digit limit keeps every value inside long long,
  // and a sign is refused by the v >= 0 test. Trailing characters are refused by the ptr test, so
  // "12a" and "-5" both give -1.
  long long v = -1;
  if (t.empty() || t.size() > 9) return -1;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && v >= 0 ? v : -1;
}

// A whole number from `minimo` to `maximo`: anything else cuts no key.
Verificacao Faixa(long long minimo, long long maximo) {
  // The check returns an empty string to accept a value and a message to refuse it. For example,
  // with Faixa(0, 999), "1000" and "abc" (Digitos -1) are both refused.
  return [minimo, maximo](const std::string& t) -> std::string {
    long long v = Digitos(t);
    if (v >= minimo && v <= maximo) return {};
    return "valor inválido " + t + " (número de " + std::to_string(minimo) + " a " + std::to_string(maximo) + ")";
  };
}

std::string UF(const std::string& t) {
  long long v = Digitos(t);
  // A code is accepted only if it is from 1 to 99 and CodigoParaUF knows it. "35" passes, while
  // "00" or "99" give the message.
  if (v > 0 && v < 100 && !nfe::CodigoParaUF(static_cast<int>(v)).empty()) return {};
  return "código de UF do IBGE inválido: " + t + " (11 a 53, por exemplo 35 para SP)";
}

std::string Data(const std::string& t) {
  // A date is accepted when LerISO yields a value, and the same call is dereferenced in Chave.
  return nfe::DataHora::LerISO(t) ? std::string() : "Data inválida (use AAAA-MM-DD): " + t;
}

int Chave(const Args& args) {
  // Each number goes through Digitos, so a missing or non-digit option becomes -1 here.
  auto n = [&](const char* opcao) { return static_cast<int>(Digitos(Opcao(args, opcao))); };
  const std::string cnf = Opcao(args, "--cnf");
  // The date is dereferenced without a check of its own. When --cnf is absent, 0 is passed, which
  // the registration text describes as a drawn cNF.
  std::cout << nfe::ComporChaveAcesso(n("--cuf"), *nfe::DataHora::LerISO(Opcao(args, "--data")),
                                      Opcao(args, "--cnpj"), n("--modelo"), n("--serie"), n("--numero"),
                                      n("--tpemis"), cnf.empty() ? 0 : n("--cnf"))
            << "\n";
  return 0;
}

// Each required option carries its verifier. --cnf is only Valor, and its 0 to 99999999 range
// keeps it within 8 digits.
Registro r{{"chave", &Chave, "compõe a chave de acesso de 44 dígitos (cNF 0 ou ausente: sorteado)", "", 0, 0,
            {{"--cuf", "código IBGE da UF do emitente (35 SP, 31 MG, ...)", OpcaoCli::Obrigatoria, UF},
             {"--data", "data de emissão AAAA-MM-DD", OpcaoCli::Obrigatoria, Data},
             {"--cnpj", "CNPJ do emitente, 14 dígitos", OpcaoCli::Obrigatoria, nfe::ValidarCNPJ},
             {"--modelo", "modelo (55 NF-e, 65 NFC-e)", OpcaoCli::Obrigatoria, Faixa(1, 99)},
             {"--serie", "série, 0 a 999", OpcaoCli::Obrigatoria, Faixa(0, 999)},
             {"--numero", "número da nota, 1 a 999999999", OpcaoCli::Obrigatoria, Faixa(1, 999999999)},
             {"--tpemis", "forma de emissão, 1 a 9", OpcaoCli::Obrigatoria, Faixa(1, 9)},
             {"--cnf", "código numérico, até 8 dígitos", OpcaoCli::Valor, Faixa(0, 99999999)}}}};

}  // namespace
}  // namespace zeb::cli
