// The house's floors: a folder includes only folders below it, and nothing below the
// window includes Qt. The table is the README's list of layers, bottom first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/arquivos.hpp"

namespace fs = std::filesystem;

namespace {

// The position in this table is the floor number, with index 0 lowest; a folder may include from
// any folder whose index is at or below its own. Nested entries such as "nfe/xml" are floors of
// their own, and "nfe" alone is not in the table.
const std::vector<std::string> kAndares = {
    "base",          "nfe/modelo", "nfe/xml", "nfe/assinatura", "nfe/sefaz", "nfe/motor",
    "danfe",         "configuracao", "email",    "database",      "registro",  "builder",
    "command",       "queue",        "app",      "gui",           "cli",       "main",
};
// Programs beside the engine: the highest floor of src/ each may use.
const std::vector<std::pair<std::string, std::string>> kFerramentas = {
    {"tools/certgen", ""},  // nothing of ours
    {"tools/sefaz-sim", "nfe/motor"},
};
const std::string kPrimeiroComQt = "gui";

// Picks the longest entry equal to the folder or a prefix of it ending at a slash, so
// "nfe/xml/sub" gets the floor of "nfe/xml" (3), while "nfexml" or "nfe" alone get -1.
int Andar(const std::string& pasta) {
  int melhor = -1;
  size_t tamanho = 0;
  for (size_t i = 0; i < kAndares.size(); ++i) {
    const std::string& a = kAndares[i];
    if ((pasta == a || pasta.rfind(a + "/", 0) == 0) && a.size() > tamanho) melhor = static_cast<int>(i), tamanho = a.size();
  }
  return melhor;
}

// Everything before the last slash: "nfe/xml/x.hpp" gives "nfe/xml"; a bare "x.hpp" gives "",
// which the caller treats as the including file's own folder.
std::string PastaDoInclude(const std::string& inc) {
  auto p = inc.rfind('/');
  return p == std::string::npos ? "" : inc.substr(0, p);
}

// One line per include that goes up, sideways into an unknown folder, or to Qt below the window.
std::vector<std::string> Violacoes(const fs::path& raiz) {
  std::vector<std::string> v;
  // Only quoted includes are judged by floor; angle-bracket includes are matched just by incQt,
  // which catches names starting with Q and then letters up to '/' or '>', such as <QWidget> or
  // <QtCore/QString>.
  static const std::regex incLocal(R"re(^\s*#\s*include\s*"([^"]+)")re");
  static const std::regex incQt(R"(^\s*#\s*include\s*<Q[A-Za-z]*[/>])");
  // teto is the highest floor index the file may include, -1 meaning no folder of src/. The Qt
  // check runs before the quoted-include match, so a Qt line is reported even though incLocal
  // skips it.
  auto examinar = [&](const fs::path& arq, const std::string& origem, int teto, bool qtPermitido) {
    std::ifstream in(arq);
    std::string linha;
    int n = 0;
    while (std::getline(in, linha)) {
      ++n;
      std::smatch m;
      const std::string onde = fs::relative(arq, raiz).string() + ":" + std::to_string(n);
      if (!qtPermitido && std::regex_search(linha, incQt)) v.push_back(onde + " inclui Qt abaixo da janela");
      if (!std::regex_search(linha, m, incLocal)) continue;
      std::string inc = m[1];
      // Any include under tools/ is reported from src/, but between tools it passes with no floor
      // check.
      if (inc.rfind("tools/", 0) == 0) {
        if (origem.rfind("tools/", 0) != 0) v.push_back(onde + " inclui " + inc + " (ferramenta)");
        continue;
      }
      std::string pasta = PastaDoInclude(inc);
      // Includes from the file's own folder, or with no folder at all, are always allowed.
      if (pasta.empty() || pasta == origem) continue;
      int alvo = Andar(pasta);
      if (alvo < 0) v.push_back(onde + " inclui " + inc + " de uma pasta fora da tabela de andares");
      else if (alvo > teto)
        v.push_back(onde + " (" + origem + ") inclui " + inc + " de um andar acima");
    }
  };
  // A file's origin is its folder relative to src/; a file whose folder is off the table is
  // reported once and its lines are not scanned.
  for (const auto& e : fs::recursive_directory_iterator(raiz / "src")) {
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
    std::string origem = fs::relative(e.path().parent_path(), raiz / "src").generic_string();
    int andar = Andar(origem);
    if (andar < 0) {
      v.push_back(fs::relative(e.path(), raiz).string() + ": pasta " + origem + " fora da tabela de andares");
      continue;
    }
    // Qt is allowed from gui upward (gui, cli, main); app sits at 14 against gui's 15, so it may
    // not include Qt.
    examinar(e.path(), origem, andar, andar >= Andar(kPrimeiroComQt));
  }
  // A tool folder that does not exist is skipped; an empty cap becomes -1, so every include from a
  // table folder is reported. Tools never get Qt, and only .cpp and .hpp are scanned there.
  for (const auto& [pasta, teto] : kFerramentas) {
    if (!fs::exists(raiz / pasta)) continue;
    for (const auto& e : fs::recursive_directory_iterator(raiz / pasta))
      if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".hpp"))
        examinar(e.path(), pasta, teto.empty() ? -1 : Andar(teto), false);
  }
  return v;
}

std::string Juntar(const std::vector<std::string>& v) {
  std::string t;
  for (const auto& l : v) t += l + "\n";
  return t;
}

}  // namespace

TEST(Camadas, CadaPastaIncluiSoPastasAbaixoDela) {
  // Checks the real source tree; the failure message lists each violation on its own line.
  auto v = Violacoes(ZEBNFE_SOURCE_DIR);
  EXPECT_TRUE(v.empty()) << Juntar(v);
}

// The check itself, on a small tree: each wrong include is caught, the right ones pass.
TEST(Camadas, AVerificacaoApontaCadaIncludeErrado) {
  teste::PastaTemp t;
  fs::path r = t.Caminho();
  auto gravar = [&](const std::string& arq, const std::string& texto) {
    fs::create_directories((r / arq).parent_path());
    teste::Gravar((r / arq).string(), texto);
  };
  // The first five files are legal: same folder, nfe/xml (3) to nfe/modelo (1) and base (0),
  // database (9) to nfe/motor (5), gui with Qt, builder (11) to registro (10).
  gravar("src/base/a.cpp", "#include \"base/b.hpp\"\n#include <string>\n");
  gravar("src/nfe/xml/w.cpp", "#include \"nfe/modelo/m.hpp\"\n#include \"base/a.hpp\"\n");
  gravar("src/database/d.cpp", "#include \"nfe/motor/motor.hpp\"\n");
  gravar("src/gui/j.cpp", "#include <QWidget>\n#include \"app/monitor.hpp\"\n");
  gravar("src/builder/ok.cpp", "#include \"registro/registro.hpp\"\n");
  // wrong:
  gravar("src/nfe/modelo/m.cpp", "#include \"nfe/sefaz/servicos.hpp\"\n");
  gravar("src/registro/r.cpp", "#include \"command/despachante.hpp\"\n");
  gravar("src/app/m.cpp", "#include <QTimer>\n");
  gravar("src/novo/x.cpp", "#include \"base/texto.hpp\"\n");
  gravar("src/queue/q.cpp", "#include \"outra/coisa.hpp\"\n");
  gravar("src/danfe/t.cpp", "#include \"tools/certgen/certgen.hpp\"\n");
  gravar("tools/sefaz-sim/s.cpp", "#include \"nfe/sefaz/webservice.hpp\"\n#include \"database/banco.hpp\"\n");
  gravar("tools/certgen/c.cpp", "#include \"base/texto.hpp\"\n");

  auto v = Violacoes(r);
  std::sort(v.begin(), v.end());
  // Eight: modelo up to sefaz, registro up to command, Qt in app, folder novo, folder outra, tools
  // from danfe, database from sefaz-sim, base from certgen.
  ASSERT_EQ(v.size(), 8u) << Juntar(v);
  auto tem = [&](const std::string& trecho) {
    return std::any_of(v.begin(), v.end(), [&](const std::string& l) { return l.find(trecho) != std::string::npos; });
  };
  EXPECT_TRUE(tem("src/nfe/modelo/m.cpp:1 (nfe/modelo) inclui nfe/sefaz/servicos.hpp de um andar acima"));
  EXPECT_TRUE(tem("src/registro/r.cpp:1 (registro) inclui command/despachante.hpp"));
  EXPECT_TRUE(tem("src/app/m.cpp:1 inclui Qt abaixo da janela"));
  EXPECT_TRUE(tem("pasta novo fora da tabela"));
  EXPECT_TRUE(tem("src/queue/q.cpp:1 inclui outra/coisa.hpp de uma pasta fora da tabela"));
  EXPECT_TRUE(tem("src/danfe/t.cpp:1 inclui tools/certgen/certgen.hpp (ferramenta)"));
  EXPECT_TRUE(tem("tools/sefaz-sim/s.cpp:2 (tools/sefaz-sim) inclui database/banco.hpp"));
  EXPECT_TRUE(tem("tools/certgen/c.cpp:1 (tools/certgen) inclui base/texto.hpp"));
}
