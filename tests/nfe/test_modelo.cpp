/*
 * Checks the model layer with values built in memory: 44-digit access keys and their modulo-11
 * check digit, the random code cNF drawn when none is given, enum tables converted to and from
 * their codes, the Fixed4 decimal type, and the defaults and lists of a new invoice. The key tests
 * feed the output of ComporChaveAcesso back into ChaveValida and CNFDaChave, so each composed key
 * exercises all three.
 */
#include <gtest/gtest.h>

#include <set>

#include "nfe/modelo/chave.hpp"
#include "nfe/xml/notas_fiscais.hpp"

using namespace zeb::nfe;

TEST(ChaveAcesso, ComposicaoEDigito) {
  struct Caso {
    int cUF;
    DataHora emissao;
    std::string doc;
    int modelo, serie, nNF, tpEmis, cNF;
    std::string chave;
  };
  // A key is cUF (2), year and month (4), the document's digits padded to 14, model (2), series
  // (3), number (9), tpEmis (1), cNF (8) and the check digit: the first case reads 35 2403
  // 12345678000195 55 001 000000123 1 12345678 9.
  const Caso casos[] = {
      // weighted sum 629, remainder 2: check digit 9
      {35, DataHora(2024, 3, 15), "12.345.678/0001-95", 55, 1, 123, 1, 12345678,
       "35240312345678000195550010000001231123456789"},
      // a CPF is padded with zeros on the left
      {35, DataHora(2024, 3, 15), "111.444.777-35", 55, 1, 123, 1, 12345678,
       "3524030001114447773555001000000123112345678" + std::to_string(DigitoVerificador(
                                                           "3524030001114447773555001000000123112345678"))},
      // series of 1000 and a 10-digit number keep their leftmost digits
      {35, DataHora(2024, 3, 15), "12345678000195", 55, 1000, 1234567890, 1, 12345678,
       "3524031234567800019555100123456789112345678" + std::to_string(DigitoVerificador(
                                                           "3524031234567800019555100123456789112345678"))},
  };
  for (const auto& c : casos) {
    std::string k = ComporChaveAcesso(c.cUF, c.emissao, c.doc, c.modelo, c.serie, c.nNF, c.tpEmis, c.cNF);
    EXPECT_EQ(k, c.chave);
    EXPECT_TRUE(ChaveValida(k));
    EXPECT_EQ(CNFDaChave(k), c.cNF);
  }
  // Weights start at 2 on the rightmost digit and grow leftwards; a remainder of 0 or 1 gives 0
  // and any other remainder r gives 11 - r, as the cases below trace.
  EXPECT_EQ(DigitoVerificador("3524031234567800019555001000000123112345678"), 9);
  EXPECT_EQ(DigitoVerificador("0"), 0);  // remainder 0
  EXPECT_EQ(DigitoVerificador("6"), 0);  // 12 % 11 = 1
  EXPECT_EQ(DigitoVerificador("1"), 9);  // remainder 2
  EXPECT_EQ(DigitoVerificador("10"), 8);  // 1*3 = 3: 11 - 3
}

TEST(ChaveAcesso, CodigoNumericoAleatorio) {
  // Written with eight digits, 1234567 reads 01234567, an ascending run like the others; the first
  // ten are repeated digits.
  const int proibidos[] = {0,        11111111, 22222222, 33333333, 44444444, 55555555, 66666666,
                           77777777, 88888888, 99999999, 12345678, 23456789, 34567890, 45678901,
                           56789012, 67890123, 78901234, 89012345, 90123456, 1234567};
  for (int p : proibidos) EXPECT_TRUE(CodigoNumericoProibido(p, 5)) << p;
  EXPECT_TRUE(CodigoNumericoProibido(123, 123)) << "equal to nNF";
  EXPECT_FALSE(CodigoNumericoProibido(24681357, 123));
  std::set<int> vistos;
  for (int i = 0; i < 200; ++i) {
    // A cNF of zero or below makes ComporChaveAcesso draw one; 200 rounds of three give 600 keys,
    // of which more than 590 distinct codes are expected.
    for (int cNF : {0, -1, -7}) {
      std::string k = ComporChaveAcesso(35, DataHora(2024, 3, 15), "12345678000195", 55, 1, 123, 1, cNF);
      int sorteado = CNFDaChave(k);
      EXPECT_FALSE(CodigoNumericoProibido(sorteado, 123));
      EXPECT_LE(sorteado, 99999998);
      EXPECT_TRUE(ChaveValida(k));
      vistos.insert(sorteado);
    }
  }
  EXPECT_GT(vistos.size(), 590u) << "codes are drawn, not fixed";
}

TEST(TabelasNFe, EstritaELeniente) {
  try {
    // Strict tables throw ErroConversao naming both the type and the text.
    StrTo<TCSTIcms>("99");
    FAIL();
  } catch (const ErroConversao& e) {
    EXPECT_STREQ(e.what(), "Valor string inválido para TCSTIcms: 99");
  }
  EXPECT_EQ(StrTo<TCSTIcms>("60rep"), TCSTIcms::cstRep60);
  EXPECT_THROW(StrTo<TCSTIcms>("60REP"), ErroConversao) << "strict tables compare letter case";
  EXPECT_THROW(StrTo<TIndicadorPagamento>("3"), ErroConversao);
  // An empty code maps to ipNenhum while "3" is refused.
  EXPECT_EQ(StrTo<TIndicadorPagamento>(""), TIndicadorPagamento::ipNenhum);
  EXPECT_EQ(StrTo<TtpIntegra>("2"), TtpIntegra::tiPagNaoIntegrado);
  EXPECT_THROW(StrTo<TCSTPis>("00"), ErroConversao);

  // ok starts true so that false proves the call wrote it; given the flag, an unknown code returns
  // doInterna instead of throwing, and lowercase "2d" still matches ECFModRef2D.
  bool ok = true;
  EXPECT_EQ(StrTo<TDestinoOperacao>("7", &ok), TDestinoOperacao::doInterna);
  EXPECT_FALSE(ok);
  EXPECT_EQ(StrTo<TECFModRef>("2d", &ok), TECFModRef::ECFModRef2D);
  EXPECT_TRUE(ok);
  // These two lookups do not throw: unknown text falls back to fpDinheiro, and "99" gives
  // bcOutros.
  EXPECT_EQ(StrTo<TFormaPagamento>("xx"), TFormaPagamento::fpDinheiro);
  EXPECT_EQ(StrTo<TBandeiraCartao>("99"), TBandeiraCartao::bcOutros);
  EXPECT_EQ(CodigoDe(TBandeiraCartao::bcNenhum), "");
  EXPECT_EQ(CodigoDe(TCSTIcms::cstPart90), "90part");
  EXPECT_EQ(CodigoDe(TCstIpi::ipi53), "53");
  EXPECT_EQ(CodigoDe(TMotivoDesoneracaoICMS::mdiOutros), "9");
  EXPECT_EQ(CodigoDe(TMotivoDesoneracaoICMS::mdiSolicitadoFisco), "90");
  EXPECT_EQ(TabelaEnum<TCSTIcms>::codigos.size(), 33u);
  EXPECT_EQ(TabelaEnum<TCSTPis>::codigos.size(), 33u);
}

TEST(Fixed4, ContasFormatosELeitura) {
  // Fixed4 holds a raw integer in units of 0.0001: DeBruto(12345) is 1.2345, which has more than
  // two places, and " 1.23456 " rounds to raw 12346.
  Fixed4 a = 0.1, b = 0.2;
  EXPECT_EQ(a + b, Fixed4(0.3)) << "exact where doubles are not";
  EXPECT_EQ(Fixed4(1234.5).Formatar(2), "1234.50");
  EXPECT_EQ(Fixed4(2).Formatar(4), "2.0000");
  // Places past the fourth are padded with zeros.
  EXPECT_EQ(Fixed4(10.5).Formatar(10), "10.5000000000");
  // Halves round away from zero (0.285 to 0.29, -0.005 to -0.01), and -0.00004, which rounds to
  // zero, prints without a minus sign.
  EXPECT_EQ(Fixed4(0.285).Formatar(2), "0.29");
  EXPECT_EQ(Fixed4(-0.005).Formatar(2), "-0.01");
  EXPECT_EQ(Fixed4(-0.00004).Formatar(2), "0.00");
  EXPECT_EQ(Fixed4(33.33).Formatar(3), "33.330");
  EXPECT_TRUE(Fixed4::DeBruto(12345).TemMaisCasasQue(2));
  EXPECT_FALSE(Fixed4(1.2).TemMaisCasasQue(2));
  EXPECT_EQ(Fixed4::DeTexto("4.5"), Fixed4(4.5));
  EXPECT_EQ(Fixed4::DeTexto(" 1.23456 "), Fixed4::DeBruto(12346));
  // A comma is accepted as the decimal separator.
  EXPECT_EQ(Fixed4::DeTexto("-0,5"), Fixed4(-0.5));
  EXPECT_FALSE(Fixed4::DeTexto("1.2.3").has_value());
  EXPECT_FALSE(Fixed4::DeTexto("").has_value());
  EXPECT_FALSE(Fixed4::DeTexto("abc").has_value());
  // The largest amount is read exactly; one past it is refused, never wrapped to a negative.
  EXPECT_EQ(Fixed4::DeTexto("922337203685476.9999")->Formatar(4), "922337203685476.9999");
  for (const char* grande : {"922337203685477", "1000000000000000.00", "9000000000000000", "-99999999999999999"})
    EXPECT_FALSE(Fixed4::DeTexto(grande).has_value()) << grande;
}

TEST(ModeloNFe, PadroesDoDocumentoEListas) {
  Configuracoes cfg;
  cfg.WebServices.Ambiente = TTipoAmbiente::taProducao;
  TNotasFiscais notas(&cfg);
  NotaFiscal& nf = notas.Add();
  // tpAmb follows the Ambiente of the Configuracoes passed to TNotasFiscais, here production.
  const TNFe& n = nf.NFe;
  EXPECT_EQ(n.Ide.tpNF, TTipoNFe::tnSaida);
  EXPECT_EQ(n.Ide.indPag, TIndicadorPagamento::ipVista);
  EXPECT_EQ(n.Ide.verProc, "MotorNFe");
  EXPECT_EQ(n.Ide.modelo, 55);
  EXPECT_EQ(n.Ide.tpAmb, TTipoAmbiente::taProducao);
  EXPECT_DOUBLE_EQ(n.infNFe.versao, 4.0);
  EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);
  EXPECT_EQ(n.Emit.EnderEmit.xPais, "BRASIL");
  EXPECT_EQ(n.Emit.EnderEmit.nro, "SEM NUMERO");
  EXPECT_EQ(n.Dest.EnderDest.cPais, 1058);
  EXPECT_EQ(n.Emit.CRT, TCRT::crtRegimeNormal);
  TNFe m;
  auto& p = m.pag.New();
  EXPECT_EQ(p.indPag, TIndicadorPagamento::ipNenhum);
  EXPECT_EQ(p.tBand, TBandeiraCartao::bcNenhum);
  auto& d1 = m.Det.New();
  d1.Prod.cProd = "A";
  for (int i = 0; i < 100; ++i) m.Det.New();
  // d1 is taken before 100 more items are added, so growing the list must not move existing items.
  EXPECT_EQ(d1.Prod.cProd, "A") << "references survive additions";
  EXPECT_EQ(m.Det.Count(), 101u);
  EXPECT_EQ(m.Det[0].Prod.indEscala, TIndEscala::ieNenhum);
  m.Det.Clear();
  EXPECT_EQ(m.Det.Count(), 0u);
  // Without infNFe.Id there is no name to give; with it the name is the Id minus its "NFe" prefix
  // plus "-nfe.xml".
  EXPECT_THROW(nf.NomeArquivo(), std::runtime_error);
  nf.NFe.infNFe.Id = "NFe35240312345678000195550010000001231123456789";
  EXPECT_EQ(nf.NomeArquivo(), "35240312345678000195550010000001231123456789-nfe.xml");
  notas.Clear();
  EXPECT_EQ(notas.Count(), 0u);
}
