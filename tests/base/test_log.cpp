/*
 * Tests the log helpers: line format and file names, appending in Windows-1252 with CR LF,
 * trimming a file to a line limit, bounded in-memory memos with a per-line callback, and
 * per-thread grouping of memo lines. Two tests fork a child that appends while the parent appends
 * or trims the same file, then read the file back to look for lost or mixed lines. Each test
 * writes only inside its own temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "base/texto.hpp"
#include "tests/support/arquivos.hpp"

using namespace zeb;

namespace {
// Lines "linha i" with CR LF for i from de to ate, both inclusive, matching what the trim is
// expected to keep.
std::string Linhas(int de, int ate) {
  std::string s;
  for (int i = de; i <= ate; ++i) s += "linha " + std::to_string(i) + "\r\n";
  return s;
}
}  // namespace

TEST(Log, FormatoENomes) {
  EXPECT_TRUE(std::regex_match(LinhaLog("ERRO", "x"),
                               std::regex(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d ERRO\] x)")));
  auto a = ArquivosLog::Nomear("/app/ZEBNFe");
  EXPECT_EQ(a.arqLogGeral, "/app/ZEBNFeGeral.txt");
  EXPECT_EQ(a.arqLogCartaCorrecao, "/app/ZEBNFeCartaCorrecao.txt");
  EXPECT_EQ(a.ParaAjustar().front(), a.arqLogGeral);
  EXPECT_EQ(a.ParaAjustar().back(), a.arqLogFsda);
}

TEST(Log, AnexarEmAnsiComCrLf) {
  teste::PastaTemp dir;
  std::string f = dir.Caminho("g.txt");
  AnexarArquivoLog(f, "ação");
  AnexarArquivoLog(f, "");  // file exists: nothing
  // A blank file name is expected to write nothing and not throw.
  AnexarArquivoLog("  ", "nada");
  AnexarArquivoLog(f, "b");
  // "ação" is stored as its Windows-1252 bytes, and the empty append adds no line.
  EXPECT_EQ(teste::Ler(f), "a\xE7\xE3o\r\nb\r\n");
  // A missing parent folder throws instead of being created.
  EXPECT_THROW(AnexarArquivoLog(dir.Caminho("falta/g.txt"), "x"), std::runtime_error);
}

// Two processes appending to one file at once lose no line and never interleave.
TEST(Log, DoisEscritoresNaoSeMisturam) {
  teste::PastaTemp dir;
  std::string f = dir.Caminho("g.txt");
  // Long lines make any interleaving show up as a line equal to neither writer's text; 600 lines
  // means none was lost.
  std::string longa(3000, 'x');
  pid_t pid = fork();
  if (pid == 0) {
    for (int i = 0; i < 300; ++i) AnexarArquivoLog(f, "A" + longa);
    _exit(0);
  }
  for (int i = 0; i < 300; ++i) AnexarArquivoLog(f, "B" + longa);
  int st = 0;
  waitpid(pid, &st, 0);
  auto linhas = DividirLinhas(teste::Ler(f));
  ASSERT_EQ(linhas.size(), 600u);
  for (const auto& l : linhas) EXPECT_TRUE(l == "A" + longa || l == "B" + longa);
}

TEST(Log, TratarExcecaoJuntaLinhas) {
  teste::PastaTemp dir;
  Logs logs;
  logs.arquivos = ArquivosLog::Nomear(dir.Caminho("z"));
  // The CR LF inside the message becomes a space, and the ERRO line reaches both the mResp memo
  // and the general log file.
  logs.TratarExcecao("A\r\nB");
  EXPECT_NE(logs.memos.mResp.Linhas().back().find(" ERRO] A B"), std::string::npos);
  EXPECT_NE(teste::Ler(dir.Caminho("zGeral.txt")).find(" ERRO] A B\r\n"), std::string::npos);
}

TEST(Log, AjustarTamanho) {
  struct Caso {
    int linhas, limite, primeira;
  } casos[] = {{6000, 5000, 1001}, {12000, 5000, 7001}, {5000, 5000, 1}, {10, 0, 1}};
  for (const auto& c : casos) {
    teste::PastaTemp dir;
    std::string f = dir.Caminho("g.txt");
    teste::Gravar(f, Linhas(1, c.linhas));
    ::chmod(f.c_str(), 0600);  // the administrator's choice survives the trim
    Memo resp;
    AjustarTamanhoLog(f, c.limite, resp);
    bool cortou = c.primeira != 1;
    EXPECT_EQ(teste::Ler(f), Linhas(c.primeira, c.linhas));
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(resp.Quantidade(), cortou ? 3u : 0u);
    if (cortou) {
      EXPECT_EQ(resp.Linhas()[0], "Ajustando o tamanho do arquivo: " + f);
      EXPECT_EQ(resp.Linhas()[1], "Numero de Linhas atual: " + std::to_string(c.linhas));
      EXPECT_EQ(resp.Linhas()[2], "Reduzindo para: " + std::to_string(c.limite) + " linhas");
    }
  }
}

// Another process appends while the log is trimmed: no line is lost (the trim replaced the
// file while appenders still wrote to the old one).
TEST(Log, AjusteComOutroProcessoEscrevendoNaoPerdeLinhas) {
  teste::PastaTemp dir;
  const std::string f = dir.Caminho("g.txt");
  constexpr int kLinhas = 20000;
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    for (int i = 0; i < kLinhas; ++i) AnexarArquivoLog(f, std::to_string(i));
    ::_exit(0);
  }
  int status = 0;
  Memo resp;
  while (::waitpid(filho, &status, WNOHANG) == 0) AjustarTamanhoLog(f, 2000, resp);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<int> numeros;
  for (const auto& l : DividirLinhas(teste::Ler(f))) numeros.push_back(std::stoi(l));
  ASSERT_FALSE(numeros.empty());
  // Trimming drops only the head, so the child's last number, 19999, must be the last line.
  EXPECT_EQ(numeros.back(), kLinhas - 1);
  int faltando = 0;
  // Sums the gaps between consecutive numbers: 5, 6, 9 gives 2; a gap means an append made during
  // a trim was lost.
  for (size_t i = 1; i < numeros.size(); ++i) faltando += numeros[i] - numeros[i - 1] - 1;
  EXPECT_EQ(faltando, 0) << "de " << numeros.front() << " a " << numeros.back();
}

TEST(Log, MemoLimitado) {
  // Capacity 3 keeps only 2, 3 and 4, yet the callback runs for all five additions.
  Memo m(3);
  int avisos = 0;
  m.aoAdicionar = [&](const std::string&) { ++avisos; };
  for (int i = 0; i < 5; ++i) m.Adicionar(std::to_string(i));
  EXPECT_EQ(m.Texto(), "2\n3\n4\n");
  EXPECT_EQ(avisos, 5);
}

// Threads that each handle one document at a time: each document's lines reach the
// memos as one block, and a clear inside a block drops only what came before it.
TEST(Log, GruposDeLinhasDeThreadsNaoSeMisturam) {
  Memo criacao, outro;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      for (int doc = 0; doc < 50; ++doc) {
        // A group per document keeps its three lines together in criacao despite the yields, and
        // the second memo still receives all 200 lines.
        GrupoLinhasMemo grupo;
        for (int l = 0; l < 3; ++l) {
          criacao.Adicionar(std::to_string(t) + "/" + std::to_string(doc) + ":" + std::to_string(l));
          std::this_thread::yield();
        }
        outro.Adicionar(std::to_string(t));
      }
    });
  for (auto& t : ts) t.join();
  const auto& v = criacao.Linhas();
  ASSERT_EQ(v.size(), 600u);
  EXPECT_EQ(outro.Quantidade(), 200u);
  for (size_t i = 0; i < v.size(); i += 3)
    for (int l = 0; l < 3; ++l) {
      const std::string doc = v[i].substr(0, v[i].find(':'));
      EXPECT_EQ(v[i + l], doc + ":" + std::to_string(l)) << i;
    }

  Memo m;
  m.Adicionar("antes");
  {
    // Inside the group the held line still counts (2); Limpar drops both "antes" and "retida", and
    // "depois" appears only when the group ends.
    GrupoLinhasMemo grupo;
    m.Adicionar("retida");
    EXPECT_EQ(m.Quantidade(), 2u);
    m.Limpar();
    m.Adicionar("depois");
    EXPECT_EQ(m.Texto(), "");
  }
  EXPECT_EQ(m.Texto(), "depois\n");
}
