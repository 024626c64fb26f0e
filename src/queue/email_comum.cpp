/*
 * Helpers shared by the e-mail processors: recipient lists kept as text separated by ";" or ",",
 * lookup of files saved in month folders named by six digits (year, then month), the name of a
 * CC-e event file, and text flattened to one line.
 */
#include "queue/email_comum.hpp"

#include <algorithm>
#include <filesystem>

#include "base/log.hpp"
#include "base/texto.hpp"
#include "nfe/modelo/data_hora.hpp"

namespace zeb::fila {
namespace fs = std::filesystem;

// Example: "a@x; ,b@y," gives a@x and b@y, since pieces are trimmed and empty ones dropped.
std::vector<std::string> DividirDestinatarios(const std::string& lista) {
  std::vector<std::string> r;
  std::string atual;
  auto fechar = [&] {
    std::string e = Trim(atual);
    if (!e.empty()) r.push_back(e);
    atual.clear();
  };
  for (char c : lista) {
    if (c == ';' || c == ',')
      fechar();
    else
      atual += c;
  }
  fechar();
  return r;
}

bool ContemEndereco(const std::string& lista, const std::string& endereco) {
  const std::string e = Trim(endereco);
  for (const auto& d : DividirDestinatarios(lista))
    if (IguaisSemCaixa(d, e)) return true;
  return false;
}

std::string AcrescentarEndereco(const std::string& lista, const std::string& endereco) {
  return lista.empty() ? endereco : lista + ";" + endereco;
}

std::string MesDaChave(const std::string& chave) {
  if (chave.size() < 6) return "";
  // Positions 2 to 5 of an access key hold the year's last two digits and the month; keys shorter
  // than 6 give an empty month, which LocalizarArquivoSalvo skips.
  return "20" + chave.substr(2, 2) + chave.substr(4, 2);
}

std::string MesAtual() {
  const nfe::DataHora agora = nfe::DataHora::Agora();
  return std::to_string(agora.ano * 100 + agora.mes);
}

std::string LocalizarArquivoSalvo(const std::string& pasta, const std::string& nome, bool porMes,
                                  const std::vector<std::string>& meses) {
  const fs::path base(pasta);
  std::error_code ec;
  // Without month folders the path is returned whether or not the file exists.
  if (!porMes) return (base / nome).string();
  std::vector<std::string> ordem;
  for (const auto& m : meses)
    if (!m.empty() && std::find(ordem.begin(), ordem.end(), m) == ordem.end()) ordem.push_back(m);
  for (const auto& m : ordem)
    if (fs::is_regular_file(base / m / nome, ec)) return (base / m / nome).string();
  std::vector<std::string> outros;
  // Other six-digit folders are tried newest first, as descending text order of such names is
  // descending month; a directory error ends the scan quietly.
  for (fs::directory_iterator it(base, ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string m = it->path().filename().string();
    if (m.size() == 6 && SoDigitos(m) && std::find(ordem.begin(), ordem.end(), m) == ordem.end()) outros.push_back(m);
  }
  std::sort(outros.rbegin(), outros.rend());
  for (const auto& m : outros)
    if (fs::is_regular_file(base / m / nome, ec)) return (base / m / nome).string();
  // Nothing found: the path under the first candidate month, or under the base folder when there
  // is none, is still returned.
  return ordem.empty() ? (base / nome).string() : (base / ordem.front() / nome).string();
}

std::string PastaEventos(const nfe::Configuracoes& cfg) {
  return cfg.Arquivos.PathEvento.empty() ? cfg.Arquivos.PathSalvar : cfg.Arquivos.PathEvento;
}

std::string ArquivoEventoCCe(const std::string& chave, const std::string& sequencia) {
  // Example: sequence 3 gives 0003, ending 03; 12 stays 12; a longer sequence keeps its last two
  // digits.
  const std::string seq = "000" + sequencia;
  return "110110" + chave + seq.substr(seq.size() - 2) + "-procEventoNFe.xml";
}

std::string UmaLinha(const std::string& texto) {
  // CRLF is replaced first so it becomes one space, not two.
  return SubstituirTodos(SubstituirTodos(texto, "\r\n", " "), "\n", " ");
}

std::string LinhaSemNivel(const std::string& texto) { return "[" + CarimboTempo() + "] " + texto; }

}  // namespace zeb::fila
