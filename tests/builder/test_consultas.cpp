// The statements of the construction: the reference query of SQL Server and Oracle as
// the ERP's installations expect it, and the order number always quoted.
#include <gtest/gtest.h>

#include "database/dialeto.hpp"
#include "database/valores.hpp"

using namespace zeb::bd;

namespace {

// SEL takes the access key from the joined complement table c, SELR from the reference row r
// itself.
const std::string SEL =
    "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF";
const std::string SELR =
    "select r.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF";

TEST(Consultas, ReferenciasSqlServer) {
  // Q quotes the value, so "77" becomes '77'; below, "1'2" becomes '1''2' with the quote doubled.
  const std::string n = Q("77");
  // Added to the first three parts; the fourth builds its own form on numordnfsaida, and the last
  // has none.
  const std::string ne =
      " and not exists (select 1 from dadositemtributos dit where dit.numord = r.numordnfcomplementar and "
      "isnull(dit.ChaveAcessoRef, '' ) != '' ) ";
  // Five parts joined by "\n" and UNION; the table argument fills only the first join, the later
  // ones name their tables directly. Spacing such as "isnull( r." is part of the expected text.
  const std::string esperado =
      SEL + " from referencianfcomplementar r left join complementonfentra c on c.numord = r.numordnfentra where "
            "r.RefNfe != '' and isnull(r.chavedeacessonfe, '' ) = '' and r.numordnfcomplementar = '77'" + ne + "\n" +
      "UNION " + SEL + " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfsaida "
      "where r.RefNfe = '' and isnull( r.chavedeacessonfe, '' ) = '' and r.numordnfcomplementar = '77'" + ne + "\n" +
      "UNION " + SELR + " from referencianfcomplementar r where r.RefNfe != '' and isnull(r.chavedeacessonfe, '' ) != '' "
      "and r.numordnfcomplementar = '77'" + ne + "\n" +
      "UNION " + SEL + " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfentra "
      "where r.RefNfe = 'RefECF' and r.numordnfsaida = '77' and not exists (select 1 from dadositemtributos dit where "
      "dit.numord = r.numordnfsaida and isnull(dit.ChaveAcessoRef, '' ) != '' ) \n" +
      "UNION " + SELR + " from referencianfcomplementar r where r.RefNfe = 'PagAnt' and isnull(r.chavedeacessonfe, '' "
      ") != '' and r.numordnfcomplementar = '77'";
  EXPECT_EQ(DialetoDe(0).ConsultaReferenciasNFe(n, "complementonfentra"), esperado);
  // The SQLite and PostgreSQL forms say the same with coalesce.
  std::string padrao = esperado;
  // Every "isnull(" (7 characters) becomes "coalesce(", including the spaced "isnull( r." form.
  for (size_t p; (p = padrao.find("isnull(")) != std::string::npos;) padrao.replace(p, 7, "coalesce(");
  EXPECT_EQ(DialetoDe(2).ConsultaReferenciasNFe(n, "complementonfentra"), padrao);
  EXPECT_EQ(DialetoDe(3).ConsultaReferenciasNFe(n, "complementonfentra"), padrao);
}

// Oracle gets three parts with Nvl, Length and Trim, no not-exists clause and no PagAnt part; the
// argument again fills the first join.
TEST(Consultas, ReferenciasOracle) {
  const std::string esperado =
      SEL + " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfsaida where  "
            "Nvl(Length(Trim(r.RefNfe)),0) > 0 and r.numordnfcomplementar = '5'\n" +
      "UNION " + SEL + " from referencianfcomplementar r left join complementonfentra c on c.numord = r.numordnfentra "
      "where Nvl(Length(Trim(r.RefNfe)),0) = 0 and r.numordnfcomplementar = '5'\n" +
      "UNION " + SEL + " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfentra "
      "where trim(r.RefNfe) = 'RefECF' and r.numordnfsaida = '5'";
  EXPECT_EQ(DialetoDe(1).ConsultaReferenciasNFe(Q("5"), "complementonfsaida"), esperado);
}

TEST(Consultas, DemaisConsultas) {
  const Dialeto& d = DialetoDe(0);
  const std::string n = Q("1'2");
  EXPECT_EQ(d.ConsultaNotaNFe(n),
            "select * from dadosnotanfe dn left join dadosnotatributos dnt on dnt.numord = dn.numord where dn.numord "
            "= '1''2'");
  EXPECT_EQ(d.ConsultaItensNFe(n),
            "select * from dadositemnfe di   left join dadoslotenfe dl on dl.numord = di.numord and dl.ritem = "
            "di.nitem left join dadositemtributos dit on dit.numord = di.numord and dit.nitem = di.nitem where "
            "di.numord = '1''2' order by di.nitem");
  EXPECT_EQ(d.ConsultaPagamentoNFe(n),
            "select tpag, vPag,xpag, tpintegra, cnpj, tband, caut, indpag, dpag, idtermpag, cnpjreceb from "
            "dadospagamentonfe where numord = '1''2'");
  // The cobrança query uses coalesce even in dialect 0.
  EXPECT_EQ(d.ConsultaCobrancaNFe(n),
            "select ndup, dvenc, vliq from dadoscobrancanfe where numord = '1''2' and coalesce(bloqueiaimpfatdup, 0) <> 1 "
            "order by dvenc, ndup");
  EXPECT_EQ(d.ConsultaLocaisNFe(n), "select * from dadoslocalnfe where numord = '1''2'");
  EXPECT_EQ(d.ConsultaTransporteNFe(n), "select * from dadostransportenfe where numord = '1''2'");
  EXPECT_EQ(d.ConsultaObservacaoNFe(n), "select xcampo, xtexto from dadosobservacao where numord = '1''2'");
  EXPECT_EQ(d.ConsultaAutorizacaoXmlNFe(n), "select cpf_cnpj from dadosautorizacaoxml where numord = '1''2'");
}

}  // namespace
