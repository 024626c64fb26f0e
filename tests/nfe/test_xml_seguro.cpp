#include <gtest/gtest.h>

#include "nfe/xml/xml_seguro.hpp"

using namespace zeb::nfe;

TEST(XmlSeguro, RecusaDtdEntidadesEExcessos) {
  EXPECT_NO_THROW(LerXmlSeguro("\xEF\xBB\xBF<?xml version=\"1.0\"?><a>ç</a>"));
  EXPECT_THROW(LerXmlSeguro("<a>"), ErroXml);
  // External entity: never read, and the DTD itself is refused.
  EXPECT_THROW(LerXmlSeguro("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>"), ErroXml);
  // Entity expansion bombs never get expanded.
  EXPECT_THROW(LerXmlSeguro("<!DOCTYPE a [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><a>&b;</a>"), ErroXml);
  EXPECT_THROW(LerXmlSeguro(std::string(100, ' ') + "<a/>", 50), ErroXml);
}

// The limits are checked in one pass before parsing; each case names what it exceeds.
TEST(XmlSeguro, LimitesAntesDeLer) {
  LimitesXml lim;
  lim.profundidade = 4;
  lim.atributos = 3;
  lim.texto = 10;
  lim.elementos = 6;
  const struct {
    const char* nome;
    std::string xml;
    const char* erro;  // nullptr: within the limits
  } casos[] = {
      {"dentro dos limites, com comentario, CDATA e '>' entre aspas",
       "<?xml version=\"1.0\"?><!-- " + std::string(50, 'c') + " --><a x=\"1>2\" y='a=b'><b><![CDATA[12345]]>6</b></a>",
       nullptr},
      {"DTD", "<?xml version=\"1.0\"?><!DOCTYPE a><a/>", "XML com DTD não é aceito"},
      {"niveis", "<a><b><c><d><e/></d></c></b></a>", "XML com mais de 4 níveis de elementos"},
      {"irmaos nao aprofundam", "<a><b/><b/><b></b><b/></a>", nullptr},
      {"elementos", "<a><b/><b/><b/><b/><b/><b/></a>", "XML com mais de 6 elementos"},
      {"atributos", "<a p=\"1\" q=\"2\" r=\"3\" s=\"4\"/>", "XML com mais de 3 atributos num elemento"},
      {"texto", "<a>" + std::string(11, 't') + "</a>", "XML com um texto de mais de 10 bytes"},
      {"texto em CDATA somado ao redor", "<a>123456<![CDATA[7890X]]></a>", "XML com um texto de mais de 10 bytes"},
      {"valor de atributo", "<a v=\"" + std::string(11, 'v') + "\"/>", "XML com um texto de mais de 10 bytes"},
      {"so '<'", std::string(100, '<'), "XML com mais de 6 elementos"},
      {"'<' e '>' num valor nao abrem elemento", "<a v=\"<b><c>\" w='<d>'><e/></a>", nullptr},
      {"valor sem aspas de fechamento", "<a v=\"" + std::string(11, 'v'), "XML com um texto de mais de 10 bytes"},
      {"texto longo no fim, sem tag depois", "<a/>" + std::string(11, 't'), "XML com um texto de mais de 10 bytes"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    if (!c.erro) {
      EXPECT_NO_THROW(VerificarLimitesXml(c.xml, lim));
      continue;
    }
    try {
      VerificarLimitesXml(c.xml, lim);
      ADD_FAILURE() << "aceito";
    } catch (const ErroXml& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.erro, 0), 0u) << e.what();
    }
  }
  // The parser applies the same limits (the default ones) before reading.
  EXPECT_THROW(LerXmlSeguro("<a>" + std::string(LimitesXml{}.texto + 1, 't') + "</a>"), ErroXml);
}

// An answer in ISO-8859-1 (declared so, or not declared at all) is read with its letters,
// as the same answer in UTF-8: it used to be unreadable, and the receipt asked again forever.
TEST(XmlSeguro, RespostaEmLatin1LidaComoAEmUtf8) {
  const std::string corpo =
      "<retConsReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><cStat>104</cStat>"
      "<xMotivo>Lote processado</xMotivo><protNFe><infProt><cStat>204</cStat><xMotivo>Rejei\xE7\xE3o: "
      "Duplicidade de NF-e</xMotivo></infProt></protNFe></retConsReciNFe>";
  for (const std::string declaracao : {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", ""}) {
    xmlNode* raiz = nullptr;
    zeb::nfe::DocXml doc = zeb::nfe::LerRespostaXml(declaracao + corpo, &raiz);
    ASSERT_NE(raiz, nullptr) << declaracao;
    xmlChar* texto = xmlNodeGetContent(raiz);
    const std::string t = reinterpret_cast<const char*>(texto);
    xmlFree(texto);
    EXPECT_NE(t.find("Rejeição: Duplicidade de NF-e"), std::string::npos) << declaracao << t;
  }
}
