// What the engine remembers of unreachable authorizers: the rest of a failed authorizer's
// rows wait for the next cycle, a later cycle probes it once before giving it a row, and
// each change is said once.
#include <gtest/gtest.h>

#include "nfe/sefaz/autorizadores.hpp"

using zeb::nfe::TAutorizadores;

TEST(Autorizadores, OrigemDaUrl) {
  EXPECT_EQ(zeb::nfe::OrigemDaUrl("https://nfe.sefaz.sp.gov.br/ws/nfeautorizacao4.asmx"), "https://nfe.sefaz.sp.gov.br");
  EXPECT_EQ(zeb::nfe::OrigemDaUrl("https://127.0.0.1:8443/ws?wsdl"), "https://127.0.0.1:8443");
  EXPECT_EQ(zeb::nfe::OrigemDaUrl("host"), "host");
}

TEST(Autorizadores, ForaDoArNoCicloSondadoNoSeguinteAvisadoUmaVez) {
  TAutorizadores a;
  const std::string aut = "https://a:1/ws/autorizacao", ret = "https://a:1/ws/retorno", outro = "https://b/ws";
  int sondagens = 0;
  std::string resposta = "conexão recusada";
  auto sondar = [&](const std::string&) {
    ++sondagens;
    return resposta;
  };
  EXPECT_FALSE(a.Indisponivel(aut, sondar));
  a.Falhou(aut, "conexão recusada");
  a.Falhou(ret, "conexão recusada");
  // Every service of that host waits; another host does not; nobody is probed this cycle.
  EXPECT_TRUE(a.Indisponivel(ret, sondar));
  EXPECT_FALSE(a.Indisponivel(outro, sondar));
  EXPECT_EQ(sondagens, 0);
  auto avisos = a.Avisos();
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0],
            "Autorizador https://a:1 fora do ar: conexão recusada. As notas dele ficam na fila, sem alteração, e serão "
            "tentadas no próximo ciclo.");

  // Next cycle, still down: one probe, then every row waits again, nothing said twice.
  a.NovoCiclo();
  EXPECT_TRUE(a.Indisponivel(aut, sondar));
  EXPECT_TRUE(a.Indisponivel(aut, sondar));
  EXPECT_EQ(sondagens, 1);
  EXPECT_TRUE(a.Avisos().empty());

  // Back: the probe lets the rows through and the return is said once.
  a.NovoCiclo();
  resposta.clear();
  EXPECT_FALSE(a.Indisponivel(aut, sondar));
  EXPECT_FALSE(a.Indisponivel(aut, sondar));
  EXPECT_EQ(sondagens, 2);
  EXPECT_EQ(a.Avisos(), std::vector<std::string>{"Autorizador https://a:1 voltou a responder."});
}
