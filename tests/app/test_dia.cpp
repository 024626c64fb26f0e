// What a monitor that runs for months does once a day: trims its logs, warns of a
// certificate about to expire; and each cycle leaves its record for zebnfe-cli situacao.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/monitor.hpp"
#include "base/texto.hpp"
#include "tests/support/arquivos.hpp"

using namespace zeb;
using namespace std::chrono_literals;

namespace {

// This front end shows nothing and never reports automatic mode, so the tests observe only the log
// files and memos.
struct FrontMudo : FrontEnd {
  void MostrarErro(const std::string&) override {}
  void MostrarMensagem(const std::string&) override {}
  bool ModoAutomaticoSelecionado() override { return false; }
};

// Each test gets its own temporary folder, a clock the test moves by hand, and a three-line log
// limit so trimming is easy to see.
struct Dia {
  teste::PastaTemp dir;
  FrontMudo front;
  Monitor m{dir.Caminho("z.ini"), front};
  // The clock is fixed at 10 March 2026, 15:00. Tests move it by whole days to cross the
  // once-a-day checks.
  Instante agora = std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + 15h;
  Dia() {
    m.relogio = [this] { return agora; };
    m.cfg.limLog = 3;
  }
  // The general log is converted to UTF-8 before splitting, so expected texts with accents compare
  // directly.
  std::vector<std::string> Geral() { return DividirLinhas(AnsiParaUtf8(teste::Ler(m.logs.arquivos.arqLogGeral))); }
  void Escrever(int n) {
    for (int i = 0; i < n; ++i) AnexarArquivoLog(m.logs.arquivos.arqLogGeral, "linha " + std::to_string(i));
  }
};

// Counts lines that contain trecho, not occurrences: a line holding it twice counts once.
size_t Com(const std::vector<std::string>& linhas, const std::string& trecho) {
  size_t n = 0;
  for (const auto& l : linhas) n += l.find(trecho) != std::string::npos;
  return n;
}

}  // namespace

TEST(Dia, LogsAparadosUmaVezPorDiaAlemDoStart) {
  Dia d;
  d.Escrever(10);
  d.m.IniciarProcessamento();
  // Start trims at once, from 10 lines down to 3.
  EXPECT_EQ(d.Geral().size(), 3u);
  d.Escrever(10);
  ASSERT_TRUE(d.m.CicloProcessamento());
  // The 10 new lines make 13 in total.
  EXPECT_EQ(d.Geral().size(), 13u);  // the same day: left alone
  d.agora += 24h;
  ASSERT_TRUE(d.m.CicloProcessamento());
  // A day later the cycle trims again to 3 lines and reports it on mResp.
  EXPECT_EQ(d.Geral().size(), 3u);
  EXPECT_EQ(d.m.logs.memos.mResp.Linhas().back(), "Reduzindo para: 3 linhas");
}

// A log that cannot be trimmed (no room for its copy) is reported; the others are trimmed
// and processing starts.
TEST(Dia, LogQueNaoSePodeApararNaoImpedeOInicio) {
  Dia d;
  const std::string envio = d.m.logs.arquivos.arqLogEnvio;
  for (int i = 0; i < 10; ++i) AnexarArquivoLog(envio, "envio " + std::to_string(i));
  // The trim's temporary file (named after the process) cannot be created.
  std::filesystem::create_directory(envio + ".tmp" + std::to_string(::getpid()));
  d.Escrever(10);
  EXPECT_NO_THROW(d.m.IniciarProcessamento());
  // The envio log still holds all of its 10 lines.
  EXPECT_EQ(DividirLinhas(teste::Ler(envio)).size(), 10u);
  EXPECT_EQ(Com(d.Geral(), "ERRO] Não foi possível gravar o arquivo " + envio), 1u);
  // The three kept lines plus the error report give at most 4.
  EXPECT_LE(d.Geral().size(), 4u);  // trimmed, with the report
  EXPECT_TRUE(d.m.CicloProcessamento());
}

TEST(Dia, MensagemNuncaOcupaMaisDeUmaLinhaNoArquivo) {
  Dia d;
  AnexarArquivoLog(d.m.logs.arquivos.arqLogGeral, "Erro: A\r\nB\nC");
  d.m.logs.GravarLog(AreaLog::Geral, "ERRO", "Script:select 1\r\n  from x\r\n");
  const auto linhas = d.Geral();
  ASSERT_EQ(linhas.size(), 2u);
  // Line breaks inside one appended text, CRLF or LF alike, become single spaces.
  EXPECT_EQ(linhas[0], "Erro: A B C");
  // GravarLog also folds the script's indentation into one space and drops the trailing break.
  EXPECT_NE(linhas[1].find("ERRO] Script:select 1 from x"), std::string::npos) << linhas[1];
}

TEST(Dia, CertificadoPertoDeVencerAvisaUmaVezPorDia) {
  Dia d;
  // The expiry is ten days and one hour away. The warning counts 10 whole days and shows the date
  // 20/03/2026.
  Instante venc = d.agora + 24h * 10 + 1h;
  d.m.vencimentoCertificado = [&] { return venc; };
  d.m.IniciarProcessamento();
  ASSERT_TRUE(d.m.CicloProcessamento());
  ASSERT_TRUE(d.m.CicloProcessamento());
  // Two cycles on the same day still leave exactly one warning line.
  EXPECT_EQ(Com(d.Geral(), "Atenção] Certificado digital vence em 10 dias (20/03/2026"), 1u);
  const auto& memo = d.m.logs.memos.mResp.Linhas();
  EXPECT_EQ(Com(std::vector<std::string>(memo.begin(), memo.end()), "vence em 10 dias"), 1u);
  d.agora += 24h;
  ASSERT_TRUE(d.m.CicloProcessamento());
  // A day later the count is 9, and a new line is written.
  EXPECT_EQ(Com(d.Geral(), "Certificado digital vence em 9 dias"), 1u);
  d.agora += 24h * 20;
  ASSERT_TRUE(d.m.CicloProcessamento());
  // Twenty more days put the date in the past, and the wording changes to "vencido".
  EXPECT_EQ(Com(d.Geral(), "Certificado digital vencido em 20/03/2026"), 1u);

  // Far from expiring: no line.
  Dia longe;
  // Expiry 31 days away gives no line, even with no Start before the cycle.
  longe.m.vencimentoCertificado = [&] { return longe.agora + 24h * 31 + 1h; };
  ASSERT_TRUE(longe.m.CicloProcessamento());
  EXPECT_EQ(Com(longe.Geral(), "Certificado"), 0u);
}

TEST(Dia, CadaCicloDeixaSeuRegistro) {
  Dia d;
  // The first stage moves the clock by 1.5 s, so the recorded duration is exactly 1500 ms.
  d.m.etapas[0] = [&] { d.agora += 1500ms; };
  ASSERT_TRUE(d.m.CicloProcessamento());
  auto r = LerRegistroCiclo(ArquivoSituacao(d.m.cfg.arqIni));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->inicio.rfind("10/03/2026 ", 0), 0u) << r->inicio;
  EXPECT_EQ(r->duracaoMs, 1500);
  EXPECT_TRUE(r->concluido);
  // A throwing stage fails the cycle. The record keeps concluido false and the cause with its line
  // break turned into a space.
  d.m.etapas[0] = [] { throw std::runtime_error("linha 1\nlinha 2"); };
  EXPECT_FALSE(d.m.CicloProcessamento());
  r = LerRegistroCiclo(ArquivoSituacao(d.m.cfg.arqIni));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->concluido);
  EXPECT_EQ(r->erro, "linha 1 linha 2");
  // The first status line reports the last cycle.
  EXPECT_EQ(LinhasSituacao(d.m.CalcularSituacao())[0].rfind("Último ciclo: ", 0), 0u);
}
