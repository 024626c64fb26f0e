/*
 * Reads the endpoint table, an INI-like text of [sections] and key=value lines, and resolves a
 * service address, WSDL name and SOAP action for a model, state and environment. Versions are
 * handled as whole hundredths (4.00 is 400). Keys of the form service_version are matched exactly
 * first, then by the highest version not above the one asked for. Sections lacking the address
 * follow their "Usar" key to another section. The file also picks the schema version from the .XSD
 * files of a folder, and chooses the table's text: the configured file, a default next to the
 * schema folder, or the embedded copy.
 */
#include "nfe/sefaz/servicos.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/texto.hpp"

namespace zeb::nfe {

// The table built into the program, returned by ServicosEmbutidos when no file is found.
extern const std::string_view kServicosEmbutidos;  // generated from the endpoint TSVs
std::string_view ServicosEmbutidos() { return kServicosEmbutidos; }

namespace {

namespace fs = std::filesystem;

}  // namespace

// Examples: "4.00" and "4,0" give 400, "3.1" gives 310, "4.005" gives 400 because only two
// decimals count, and "4." gives 400. Empty text, letters, trailing characters, or an integer part
// above one million give 0.
int VersaoParaCentesimos(std::string_view texto) {
  std::string t = Trim(texto);
  if (t.empty()) return 0;
  size_t i = 0;
  long inteiro = 0;
  bool algum = false;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    inteiro = inteiro * 10 + (t[i] - '0');
    if (inteiro > 1000000) return 0;
    ++i, algum = true;
  }
  int frac = 0, casas = 0;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
      if (casas < 2) frac = frac * 10 + (t[i] - '0');
      ++casas, ++i, algum = true;
    }
  }
  if (!algum || i != t.size()) return 0;
  // One decimal is tenths, so "3.1" means 310, not 301.
  if (casas == 1) frac *= 10;
  return static_cast<int>(inteiro * 100 + frac);
}

std::string VersaoComoTexto(int c) {
  char buf[32];
  // 400 becomes "4.00" and 310 becomes "3.10", the form used in keys and schema file names.
  std::snprintf(buf, sizeof buf, "%d.%02d", c / 100, c % 100);
  return buf;
}

TabelaServicos::TabelaServicos(std::string_view texto, std::string nomeRecurso) : nomeRecurso_(std::move(nomeRecurso)) {
  std::istringstream in{std::string(texto)};
  std::string linha;
  Secao* atual = nullptr;
  bool primeira = true;
  while (std::getline(in, linha)) {
    // A UTF-8 byte order mark is removed from the first line only.
    if (primeira && linha.rfind("\xEF\xBB\xBF", 0) == 0) linha.erase(0, 3);
    primeira = false;
    std::string l = Trim(linha);
    if (l.empty() || l[0] == ';') continue;
    if (l.front() == '[') {
      auto f = l.find(']');
      // A header with no "]" takes the rest of the line as its name.
      std::string nome = Trim(l.substr(1, (f == std::string::npos ? l.size() : f) - 1));
      auto it = indice_.find(Maiusculas(nome));
      // Section names are matched ignoring case. A repeated header adds its keys to the first
      // section of that name.
      if (it == indice_.end()) {
        indice_[Maiusculas(nome)] = secoes_.size();
        secoes_.push_back({nome, {}});
        atual = &secoes_.back();
      } else {
        atual = &secoes_[it->second];
      }
      continue;
    }
    auto eq = l.find('=');
    // Key lines before any section, and lines without "=", are ignored.
    if (!atual || eq == std::string::npos) continue;
    std::string chave = Trim(l.substr(0, eq)), valor = Trim(l.substr(eq + 1));
    // First occurrence of a key wins, as with profile functions.
    bool repetida = std::any_of(atual->chaves.begin(), atual->chaves.end(),
                                [&](const auto& kv) { return Maiusculas(kv.first) == Maiusculas(chave); });
    if (!repetida) atual->chaves.emplace_back(chave, valor);
  }
}

const TabelaServicos::Secao* TabelaServicos::Achar(const std::string& secao) const {
  auto it = indice_.find(Maiusculas(secao));
  return it == indice_.end() ? nullptr : &secoes_[it->second];
}

bool TabelaServicos::TemSecao(const std::string& secao) const { return Achar(secao) != nullptr; }

std::string TabelaServicos::Valor(const std::string& secao, const std::string& chave) const {
  const Secao* s = Achar(secao);
  if (!s) return {};
  std::string k = Maiusculas(chave);
  for (const auto& [c, v] : s->chaves)
    if (Maiusculas(c) == k) return v;
  return {};
}

std::string TabelaServicos::LerServicoChaveDeParams(const std::string& secao, const std::string& servico,
                                                    int& versao) const {
  const Secao* s = Achar(secao);
  if (!s) return {};
  const std::string prefixo = Maiusculas(servico + "_");
  // Example: with service "X" and versao 400, key "X_4.00" is returned at once and versao stays
  // 400. With only "X_3.10" and "X_2.00", "X_3.10" wins and versao becomes 310.
  std::string exata = Valor(secao, servico + "_" + VersaoComoTexto(versao));
  if (!exata.empty()) return exata;
  int melhor = 0;
  const std::string* valor = nullptr;
  for (const auto& [c, v] : s->chaves) {
    std::string k = Maiusculas(c);
    if (k.rfind(prefixo, 0) != 0) continue;
    int n = VersaoParaCentesimos(k.substr(prefixo.size()));
    // Keys whose suffix is not a version parse as 0 and are never chosen.
    if (n > melhor && n <= versao) melhor = n, valor = &v;
  }
  versao = melhor;
  // When no versioned key fits, versao is left at 0 and the plain key named after the service is
  // tried.
  return valor ? *valor : Valor(secao, servico);
}

TabelaServicos::Servico TabelaServicos::LerServicoDeParams(const std::string& modelo, const std::string& lugar,
                                                          TTipoAmbiente ambiente, const std::string& servico,
                                                          int versaoPedida) const {
  if (modelo.empty()) throw EDFeException("ModeloDFe não pode ser vazio");
  if (lugar.empty()) throw EDFeException("UF não pode ser vazia");
  // For example, "NFe", "SP" and production give the section "NFe_SP_P"; any environment other
  // than production gives the "H" section.
  std::string secao = modelo + "_" + lugar + "_" + (ambiente == TTipoAmbiente::taProducao ? "P" : "H");
  Servico r;
  auto ler = [&](const std::string& s) {
    r.Versao = versaoPedida;
    r.URL = LerServicoChaveDeParams(s, servico, r.Versao);
    int v = versaoPedida;
    // The WSDL and SoapAction keys name other sections, searched the same way. Their versions use
    // copies, so r.Versao reflects only the URL's match.
    r.Servico = LerServicoChaveDeParams(Valor(s, "WSDL"), servico, v);
    v = versaoPedida;
    r.SoapAction = LerServicoChaveDeParams(Valor(s, "SoapAction"), servico, v);
  };
  ler(secao);
  std::string visitadas;
  const std::string arq = "\"" + nomeRecurso_ + "\"";
  while (r.URL.empty()) {
    // The visited sections are kept as one ";"-joined text, and a section already in it means the
    // "Usar" chain loops.
    if (Maiusculas(visitadas).find(Maiusculas(secao)) != std::string::npos)
      throw EDFeException("Redirecionamento circular detectado: Sessão \"" + secao + "\" no arquivo " + arq);
    visitadas += ";" + secao;
    if (!TemSecao(secao)) throw EDFeException("Sessão \"" + secao + "\", não encontrada no arquivo " + arq);
    std::string usar = Valor(secao, "Usar");
    if (usar.empty())
      throw EDFeException("URL para o serviço \"" + servico + "\" não encontrada na sessão \"" + secao +
                          "\" no arquivo " + arq);
    secao = usar;
    ler(secao);
  }
  return r;
}

std::string StemSchemaServico(const std::string& servico) {
  static const std::map<std::string, std::string> stems{
      {"NFESTATUSSERVICO", "consStatServ"}, {"NFEAUTORIZACAO", "Nfe"},     {"NFERETAUTORIZACAO", "retEnviNFe"},
      {"NFECONSULTAPROTOCOLO", "consSitNFe"}, {"NFEINUTILIZACAO", "InutNFe"}, {"RECEPCAOEVENTO", "envEvento"}};
  auto it = stems.find(Maiusculas(servico));
  return it == stems.end() ? std::string() : it->second;
}

int ListaSchemas::VersaoSchema(const std::string& pasta, const std::string& stem, int versaoPedida) {
  // The folder listing is cached and read again only when a different folder is asked for. A
  // listing error ends the scan with what was read so far.
  if (!lida_ || pasta != pasta_) {
    arquivos_.clear();
    std::error_code ec;
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
      std::string nome = it->path().filename().string();
      std::string m = Maiusculas(nome);
      if (m.size() > 4 && m.compare(m.size() - 4, 4, ".XSD") == 0) arquivos_.push_back(m);
    }
    std::sort(arquivos_.begin(), arquivos_.end());
    pasta_ = pasta;
    lida_ = true;
  }
  // This check comes before the stem check, so an empty folder throws even for services without a
  // schema stem.
  if (arquivos_.empty()) throw EDFeException("Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta);
  if (stem.empty()) return 0;
  const std::string base = Maiusculas(stem) + "_V";
  // Example: stem "consStatServ" and 400 look for "CONSSTATSERV_V4.00.XSD" first. Otherwise the
  // highest version not above 400 is returned, or 0 when none fits.
  if (std::binary_search(arquivos_.begin(), arquivos_.end(), base + VersaoComoTexto(versaoPedida) + ".XSD"))
    return versaoPedida;
  int melhor = 0;
  for (const auto& a : arquivos_) {
    if (a.rfind(base, 0) != 0) continue;
    int v = VersaoParaCentesimos(a.substr(base.size(), a.size() - base.size() - 4));
    if (v > 0 && v <= versaoPedida && v > melhor) melhor = v;
  }
  return melhor;
}

std::string CarregarTextoServicos(const Configuracoes& cfg, std::string* origem) {
  auto ler = [&](const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    if (!in) throw EDFeException("Não foi possível ler o arquivo de serviços: " + caminho);
    std::stringstream ss;
    ss << in.rdbuf();
    if (origem) *origem = caminho;
    return ss.str();
  };
  if (!Trim(cfg.WebServices.ArquivoServicos).empty()) {
    const std::string& c = cfg.WebServices.ArquivoServicos;
    // A configured file that is missing is an error. A missing default file below falls through to
    // the embedded table.
    if (!fs::is_regular_file(c)) throw EDFeException("Arquivo de serviços não encontrado: " + c);
    return ler(c);
  }
  std::string padrao = cfg.Arquivos.IniServicos;
  if (padrao.empty() && !cfg.PathSchemas.empty()) {
    fs::path schemas = fs::path(cfg.PathSchemas).lexically_normal();
    // A schema path ending in a separator has no file name, so one parent is dropped first. The
    // default then lies in the folder above the schemas.
    if (!schemas.has_filename()) schemas = schemas.parent_path();
    padrao = (schemas.parent_path() / "NFeServicos.ini").string();
  }
  if (!Trim(padrao).empty() && fs::is_regular_file(padrao)) return ler(padrao);
  // An empty origem tells the caller the embedded table was used.
  if (origem) origem->clear();
  return std::string(ServicosEmbutidos());
}

}  // namespace zeb::nfe
