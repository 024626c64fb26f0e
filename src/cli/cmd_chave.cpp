// zebnfe-cli chave: composes the 44-digit access key of an NF-e.
#include <charconv>
#include <iostream>
#include <string>

#include "cli/comandos.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/modelo/data_hora.hpp"

namespace {

using zeb::cli::Args;
using zeb::cli::Opcao;

bool Numero(const Args& args, const std::string& opcao, long long& valor, bool obrigatorio = true) {
  std::string t = Opcao(args, opcao);
  if (t.empty()) {
    if (obrigatorio) std::cerr << "Falta a opção " << opcao << "\n";
    return !obrigatorio;
  }
  auto r = std::from_chars(t.data(), t.data() + t.size(), valor);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || valor < 0) {
    std::cerr << "Valor inválido para " << opcao << ": " << t << "\n";
    return false;
  }
  return true;
}

int Chave(const Args& args) {
  long long cuf = 0, modelo = 0, serie = 0, numero = 0, tpemis = 0, cnf = 0;
  bool ok = Numero(args, "--cuf", cuf) & Numero(args, "--modelo", modelo) & Numero(args, "--serie", serie) &
            Numero(args, "--numero", numero) & Numero(args, "--tpemis", tpemis) & Numero(args, "--cnf", cnf, false);
  std::string data = Opcao(args, "--data"), cnpj = Opcao(args, "--cnpj");
  auto emissao = zeb::nfe::DataHora::LerISO(data);
  if (!emissao) {
    std::cerr << (data.empty() ? "Falta a opção --data" : "Data inválida (use AAAA-MM-DD): " + data) << "\n";
    ok = false;
  }
  if (cnpj.empty()) {
    std::cerr << "Falta a opção --cnpj\n";
    ok = false;
  }
  if (!ok) return 2;
  auto inteiro = [](long long v) { return v > 2147483647LL ? 2147483647 : static_cast<int>(v); };
  std::cout << zeb::nfe::ComporChaveAcesso(inteiro(cuf), *emissao, cnpj, inteiro(modelo), inteiro(serie),
                                           inteiro(numero), inteiro(tpemis), inteiro(cnf))
            << "\n";
  return 0;
}

zeb::cli::Registro r{"chave", &Chave,
                     "--cuf N --data AAAA-MM-DD --cnpj DIGITOS --modelo N --serie N --numero N --tpemis N "
                     "[--cnf N]  compõe a chave de acesso de 44 dígitos (cNF 0 ou ausente: sorteado)"};

}  // namespace
