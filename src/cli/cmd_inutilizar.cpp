// zebnfe-cli inutilizar: declares a range of numbers of a series unused.
#include <iostream>
#include <memory>

#include "cli/ws_comum.hpp"
#include "nfe/motor/motor.hpp"

namespace zeb::cli {

namespace {

// Only 1 to 9 digits reach stoi, and the largest, 999999999, fits an int, so stoi cannot overflow.
// Any other input keeps v at -1, which is below every minimum used here. With range 0..2099,
// "2025" gives 2025, while "2a" stays -1 and throws ErroUso.
int Numero(const std::string& nome, const std::string& s, int minimo, int maximo) {
  int v = -1;
  if (!s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos) v = std::stoi(s);
  if (v < minimo || v > maximo)
    throw ErroUso(nome + " inválido: " + s + " (" + std::to_string(minimo) + " a " + std::to_string(maximo) +
                             ")");
  return v;
}

int Inutilizar(const Args& args) {
  auto pos = Posicionais(args, {"--config", "--schemas"});
  // CNPJ (pos[0]) and the justification (pos[6]) pass through unchecked here; the five numbers
  // between them are checked by Numero.
  if (pos.size() != 7)
    throw std::runtime_error(
        "uso: inutilizar CNPJ ANO MODELO SERIE INICIO FIM \"JUSTIFICATIVA\" --config ARQ.ini");
  int ano = Numero("ano", pos[1], 0, 2099);
  int modelo = Numero("modelo", pos[2], 0, 99);
  int serie = Numero("série", pos[3], 0, 999);
  int inicio = Numero("número inicial", pos[4], 1, 999999999);
  int fim = Numero("número final", pos[5], 1, 999999999);
  if (fim < inicio) throw ErroUso("o número final é menor que o inicial");
  auto motor = MotorDoIni(args);
  auto& inu = motor->WebServices.Inutilizacao;
  // rc stays 0 when Inutiliza returns normally. It becomes 3 when an ENFeException arrives after
  // SEFAZ sent back a cStat, and the answer is still printed below.
  int rc = 0;
  std::string erro;
  try {
    // Note the argument order: fim comes before inicio, and ano comes last.
    motor->WebServices.Inutiliza(pos[0], pos[6], fim, inicio, serie, modelo, ano);
  } catch (const nfe::ENFeException& e) {
    if (inu.cStat() == 0) throw;  // nothing came back: the input or the exchange failed
    erro = e.what();
    rc = 3;
  }
  std::cout << "URL: " << inu.URL() << "\n"
            << "Id: " << inu.ID() << "\n"
            << "Situação: " << inu.cStat() << " - " << inu.xMotivo() << "\n";
  if (!inu.Protocolo().empty()) std::cout << "Protocolo: " << inu.Protocolo() << "\n";
  if (!inu.dhRecbto().empty()) std::cout << "Recebimento: " << inu.dhRecbto() << "\n";
  // The file is reported only when both its name and the procInutNFe XML are present.
  if (!inu.NomeArquivo().empty() && !inu.XML_ProcInutNFe().empty()) std::cout << "Arquivo: " << inu.NomeArquivo() << "\n";
  if (rc) std::cerr << "Erro: " << erro << "\n";
  return rc;
}

Registro r{{"inutilizar", &Inutilizar, "inutiliza uma faixa de numeração (0: homologada; 3: outro status)",
           "CNPJ ANO MODELO SERIE INICIO FIM \"JUSTIFICATIVA\"", 7, 7, {OpcaoConfig(), OpcaoSchemas()}}};

}  // namespace
}  // namespace zeb::cli
