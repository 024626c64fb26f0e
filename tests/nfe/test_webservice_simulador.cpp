// The simulator's authorization side, driven with signed documents over raw SOAP, and
// read back through the consultation.
#include <gtest/gtest.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <libxml/parser.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "nfe/modelo/chave.hpp"
#include "nfe/sefaz/consulta.hpp"
#include "nfe/sefaz/http.hpp"
#include "nfe/sefaz/webservice.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/support/simulador.hpp"

using namespace zeb::nfe;

namespace {

// Enveloped signature template referring to `id`.
std::string Modelo(const std::string& id) {
  // Returns a Signature whose DigestValue, SignatureValue and X509Certificate are empty; Assinar
  // fills them in. The Reference URI is #id, so the signed element must carry that Id, and the
  // enveloped-signature transform keeps the Signature itself out of the digest.
  return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
         "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
         "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference URI=\"#" +
         id +
         "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms><DigestMethod "
         "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue></DigestValue></Reference>"
         "</SignedInfo><SignatureValue></SignatureValue><KeyInfo><X509Data><X509Certificate></X509Certificate>"
         "</X509Data></KeyInfo></Signature>";
}

// Appends the digit from DigitoVerificador to a 43-character key, giving the 44 characters used in
// the Id.
std::string ComDV(const std::string& k43) { return k43 + std::to_string(zeb::nfe::DigitoVerificador(k43)); }

std::string Chave(const std::string& cnpj, int nNF, int cNF) {
  char num[10], cod[9];
  std::snprintf(num, sizeof num, "%09d", nNF);
  std::snprintf(cod, sizeof cod, "%08d", cNF);
  // Example: cnpj 11222333000181, nNF 1 and cNF 1 give 352512 + 11222333000181 + 55001 + 000000001
  // + 1 + 00000001, which is 43 characters, and then the digit. The same nNF with another cNF
  // gives a different key, which SincronaDuplicidadesEConsulta relies on.
  return ComDV(std::string("352512") + cnpj + "55001" + num + "1" + cod);
}

// Builds an unsigned NFe with one item. The Id, cNF and cDV all come from the same key, so they
// agree. natOp is inserted as given, so an empty string leaves the element out.
std::string NFe(const std::string& cnpj, int nNF, int cNF, const std::string& natOp = "<natOp>VENDA</natOp>") {
  std::string chave = Chave(cnpj, nNF, cNF);
  char cnfTxt[9];
  std::snprintf(cnfTxt, sizeof cnfTxt, "%08d", cNF);
  // cDV is the key's 44th character, so it always matches the digit inside the Id.
  return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" + chave +
         "\"><ide><cUF>35</cUF><cNF>" + cnfTxt + "</cNF>" + natOp + "<mod>55</mod><serie>1</serie><nNF>" +
         std::to_string(nNF) +
         "</nNF><dhEmi>2025-12-01T10:00:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>"
         "<tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>" +
         chave.substr(43) +
         "</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi>"
         "<verProc>ZEBTESTE</verProc></ide><emit><CNPJ>" +
         cnpj +
         "</CNPJ><xNome>EMPRESA SIMULADA LTDA</xNome><enderEmit><xLgr>RUA A</xLgr><nro>1</nro><xBairro>CENTRO"
         "</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP></enderEmit>"
         "<IE>111111111111</IE><CRT>3</CRT></emit><det nItem=\"1\"><prod><cProd>1</cProd><cEAN>SEM GTIN</cEAN>"
         "<xProd>PRODUTO</xProd><NCM>61091000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
         "<vUnCom>10.00</vUnCom><vProd>10.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib>"
         "<qTrib>1.0000</qTrib><vUnTrib>10.00</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMS40><orig>0"
         "</orig><CST>41</CST></ICMS40></ICMS><PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07"
         "</CST></COFINSNT></COFINS></imposto></det><total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS>"
         "<vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST>"
         "<vFCPSTRet>0.00</vFCPSTRet><vProd>10.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc>"
         "<vII>0.00</vII><vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS>"
         "<vOutro>0.00</vOutro><vNF>10.00</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp><pag>"
         "<detPag><tPag>01</tPag><vPag>10.00</vPag></detPag></pag></infNFe>" +
         Modelo("NFe" + chave) + "</NFe>";
}

// The signer's key with its own certificate only (the layout takes one certificate).
xmlSecKeyPtr ChaveDoPfx(const std::string& pfx, const std::string& senha) {
  // Reads the PKCS#12 file; a file that yields no PKCS#12 or a wrong password makes the function
  // return nullptr.
  BIO* in = BIO_new_file(pfx.c_str(), "rb");
  PKCS12* p12 = d2i_PKCS12_bio(in, nullptr);
  BIO_free(in);
  EVP_PKEY* k = nullptr;
  X509* x = nullptr;
  STACK_OF(X509)* ca = nullptr;
  if (!p12 || PKCS12_parse(p12, senha.c_str(), &k, &x, &ca) != 1) return nullptr;
  PKCS12_free(p12);
  sk_X509_pop_free(ca, X509_free);
  // Runs a PEM writer into a memory BIO and copies the bytes out before freeing it, since
  // BIO_get_mem_data only points into the BIO's own buffer.
  auto pem = [](auto escrever) {
    BIO* b = BIO_new(BIO_s_mem());
    escrever(b);
    char* d = nullptr;
    long n = BIO_get_mem_data(b, &d);
    std::string s(d, static_cast<size_t>(n));
    BIO_free(b);
    return s;
  };
  // The private key is written unencrypted, so xmlsec loads it below without a password callback.
  std::string chave = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr); });
  std::string cert = pem([&](BIO* b) { PEM_write_bio_X509(b, x); });
  EVP_PKEY_free(k);
  X509_free(x);
  // The certificate is attached to the loaded key so xmlsec can fill X509Certificate from it. If
  // the key does not load, no certificate is attached and nullptr is returned.
  xmlSecKeyPtr key = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(chave.data()), chave.size(),
                                                  xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
  if (key) xmlSecCryptoAppKeyCertLoadMemory(key, reinterpret_cast<const xmlSecByte*>(cert.data()), cert.size(),
                                            xmlSecKeyDataFormatPem);
  return key;
}

// Signs the template's Signature (test-only signer; the engine's own comes elsewhere).
std::string Assinar(const std::string& xml, const std::string& pfx, const std::string& senha) {
  // libxml2 and xmlsec are started once per process through a function-local static; a failed
  // start is reported by EXPECT_TRUE on every call.
  static bool iniciado = [] {
    xmlInitParser();
    return xmlSecInit() >= 0 && xmlSecCryptoAppInit(nullptr) >= 0 && xmlSecCryptoInit() >= 0;
  }();
  EXPECT_TRUE(iniciado);
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
  xmlNode* raiz = xmlDocGetRootElement(doc);
  // Skips non-element nodes to reach the first element under the root, the one whose Id the
  // Reference points at.
  xmlNode* inf = raiz->children;  // infNFe, infEvento or infInut
  while (inf && inf->type != XML_ELEMENT_NODE) inf = inf->next;
  xmlAttr* id = xmlHasProp(inf, BAD_CAST "Id");
  xmlChar* v = xmlNodeListGetString(doc, id->children, 1);
  // Registers the Id attribute as an XML ID; without it, the #Id reference in the template could
  // not be resolved, since no DTD or schema declares that attribute.
  xmlAddID(nullptr, doc, v, id);
  xmlFree(v);
  // The Signature is looked up only as a direct child of the root, which is where every caller
  // places Modelo's template.
  xmlNode* sig = xmlSecFindChild(raiz, xmlSecNodeSignature, xmlSecDSigNs);
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
  ctx->signKey = ChaveDoPfx(pfx, senha);
  EXPECT_NE(ctx->signKey, nullptr);
  // Fills the digest, the signature value and the certificate in place. A failure is recorded, but
  // the document is still returned.
  EXPECT_GE(xmlSecDSigCtxSign(ctx, sig), 0);
  xmlSecDSigCtxDestroy(ctx);
  // Serializes the root after signing and before the document is freed.
  std::string r = XmlDoNo(doc, raiz);
  xmlFreeDoc(doc);
  return r;
}

// Wraps a message in a SOAP 1.2 body; ws names the nfeDadosMsg namespace, such as NFeAutorizacao4.
std::string Envelope(const std::string& ws, const std::string& msg) {
  return "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
         ws + "\">" + msg + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

class SimuladorAutorizacao : public ::testing::Test {
 protected:
  // Each test gets its own simulator started with --consultas-105 2, which matches the two 105
  // answers AssincronaComRecibo expects. It also gets --denegar 99999999000191, the issuer whose
  // note gets 301 below.
  SimuladorAutorizacao() : sim({"--consultas-105", "2", "--denegar", "99999999000191"}) {
    OpcoesHttp o;
    o.ArquivoPFX = sim.PFX();
    o.Senha = sim.Senha();
    o.ArquivoCA = sim.CA();
    // The transport presents the simulator's client certificate and trusts its CA.
    http.DefinirOpcoes(o);
  }
  std::string Url(const std::string& servico) {
    return "https://localhost:" + std::to_string(sim.Porta()) + "/ws/NFe_SP_H/" + servico;
  }
  // Sends the notes as one enviNFe batch, with indSinc 1 or 0, to NfeAutorizacao and reads the
  // content of nfeResultMsg. The raw answer is kept in ultimaResposta for failure messages.
  TRetConsSitNFe Lote(const std::vector<std::string>& notas, bool sincrono) {
    std::string m = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>1</idLote><indSinc>" +
                    std::string(sincrono ? "1" : "0") + "</indSinc>";
    for (const auto& n : notas) m += n;
    m += "</enviNFe>";
    std::string resp = http.Enviar(Envelope("NFeAutorizacao4", m + ""), Url("NfeAutorizacao"), true, "", "", "");
    TRetConsSitNFe r;  // its reader also reads the synchronous answer's protocol
    r.LerXml(ExtrairElemento({"nfeResultMsg"}, resp));
    ultimaResposta = resp;
    return r;
  }
  // Builds a note and signs it with the simulator's own certificate.
  std::string Assinada(const std::string& cnpj, int nNF, int cNF) {
    return Assinar(NFe(cnpj, nNF, cNF), sim.PFX(), sim.Senha());
  }

  teste::Simulador sim;
  THttpSefaz http;
  std::string ultimaResposta;
};

}  // namespace

TEST_F(SimuladorAutorizacao, SincronaDuplicidadesEConsulta) {
  const std::string cnpj = "11222333000181";
  std::string nfe1 = Assinada(cnpj, 1, 1);
  auto r = Lote({nfe1}, true);
  // ASSERT stops the test if the batch is not answered with 104, since every later step needs that
  // protocol.
  ASSERT_EQ(r.cStat, 104) << ultimaResposta;
  EXPECT_EQ(r.protNFe.cStat, 100) << teste::Ler(sim.Pasta() + "/sim.log");
  EXPECT_EQ(r.protNFe.cStat, 100);
  EXPECT_EQ(r.protNFe.nProt.size(), 15u);
  // The protocol carries the DigestValue of the note exactly as it was sent.
  EXPECT_EQ(r.protNFe.digVal, ExtrairElemento({"DigestValue"}, nfe1));

  Configuracoes cfg;
  cfg.PathSchemas = teste::PastaSchemasOficiais();
  cfg.WebServices.ArquivoServicos = sim.Tabela();
  cfg.WebServices.ArquivoCA = sim.CA();
  cfg.Certificados.ArquivoPFX = sim.PFX();
  cfg.Certificados.Senha = sim.Senha();
  // The consultation uses TNFeConsulta with its own TMotorWS, apart from the raw transport used
  // for sending, and rebuilds the key from the same fields.
  TMotorWS motor(cfg);
  TNFeConsulta c(motor);
  c.NFeChave(Chave(cnpj, 1, 1));
  EXPECT_TRUE(c.Executar());
  EXPECT_EQ(c.cStat(), 100);
  // The consultation returns the same protocol number that the synchronous answer gave.
  EXPECT_EQ(c.Protocolo(), r.protNFe.nProt);
  EXPECT_EQ(c.Msg(), "Autorizado o uso da NF-e");

  // The same signed note sent again gets 204.
  EXPECT_EQ(Lote({nfe1}, true).protNFe.cStat, 204);
  // The same number with another cNF makes a different key; the answer is 539, and its xMotivo
  // names the first key.
  auto outraChave = Lote({Assinada(cnpj, 1, 2)}, true);
  EXPECT_EQ(outraChave.protNFe.cStat, 539);
  EXPECT_NE(outraChave.protNFe.xMotivo.find(Chave(cnpj, 1, 1)), std::string::npos);

  // Tampered after signing; schema failure; denied issuer.
  std::string adulterada = Assinada(cnpj, 3, 3);
  // A same-length replacement inside xProd, made after signing, so the digest no longer matches
  // and 297 is expected.
  adulterada.replace(adulterada.find("PRODUTO"), 7, "PRODUTX");
  EXPECT_EQ(Lote({adulterada}, true).protNFe.cStat, 297);
  // An empty natOp removes the element, and here the batch-level cStat is checked, expecting 225.
  EXPECT_EQ(Lote({Assinar(NFe(cnpj, 4, 4, ""), sim.PFX(), sim.Senha())}, true).cStat, 225);
  EXPECT_EQ(Lote({Assinada("99999999000191", 5, 5)}, true).protNFe.cStat, 301);

  // The count is read by running the simulator binary in a separate process against the
  // simulator's folder.
  std::string cmd = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-sefaz-sim --pasta " + sim.Pasta() + " --contagem " +
                    Chave(cnpj, 1, 1);
  FILE* p = popen(cmd.c_str(), "r");
  char buf[32] = {0};
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  pclose(p);
  EXPECT_EQ(std::string(buf), "3\n");  // two sendings and one consultation
}

TEST_F(SimuladorAutorizacao, AssincronaComRecibo) {
  auto r = Lote({Assinada("11222333000181", 10, 10)}, false);
  // An asynchronous batch is answered with 103 and a 15-character receipt, which the loop below
  // polls.
  ASSERT_EQ(r.cStat, 103) << ultimaResposta;
  std::string nRec = ExtrairElemento({"nRec"}, ultimaResposta);
  ASSERT_EQ(nRec.size(), 15u);
  std::vector<int> status;
  // Three polls of NfeRetAutorizacao with the same nRec. With --consultas-105 2, the first two get
  // 105, and only the third carries the note's protNFe.
  for (int i = 0; i < 3; ++i) {
    std::string m = "<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" +
                    nRec + "</nRec></consReciNFe>";
    std::string resp = http.Enviar(Envelope("NFeRetAutorizacao4", m), Url("NfeRetAutorizacao"), true, "", "", "");
    TRetConsSitNFe ret;
    ret.LerXml(ExtrairElemento({"nfeResultMsg"}, resp));
    status.push_back(ret.cStat);
    if (i == 2) EXPECT_EQ(ret.protNFe.cStat, 100);
  }
  EXPECT_EQ(status, (std::vector<int>{105, 105, 104}));
}

TEST_F(SimuladorAutorizacao, CancelamentoEInutilizacao) {
  const std::string cnpj = "11222333000181", chave = Chave(cnpj, 20, 20);
  auto r = Lote({Assinada(cnpj, 20, 20)}, true);
  ASSERT_EQ(r.protNFe.cStat, 100);
  auto cancelar = [&](const std::string& nProt) {
    // The event Id joins tpEvento 110111, the key and nSeqEvento 1 written as two digits, matching
    // the fields inside infEvento.
    std::string id = "ID110111" + chave + "01";
    std::string ev = Assinar(
        "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"" + id +
            "\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>" + cnpj + "</CNPJ><chNFe>" + chave +
            "</chNFe><dhEvento>2025-12-01T11:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1"
            "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Cancelamento"
            "</descEvento><nProt>" + nProt + "</nProt><xJust>Cancelamento de teste do simulador</xJust></detEvento>"
            "</infEvento>" + Modelo(id) + "</evento>",
        sim.PFX(), sim.Senha());
    std::string m = "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>7</idLote>" + ev +
                    "</envEvento>";
    std::string resp = http.Enviar(Envelope("NFeRecepcaoEvento4", m), Url("RecepcaoEvento"), true, "", "", "");
    std::string ret = ExtrairElemento({"retEvento"}, resp);
    // Returns the cStat and nProt read from retEvento.
    return std::make_pair(ParaInteiro(ExtrairElemento({"cStat"}, ret)), ExtrairElemento({"nProt"}, ret));
  };
  // A protocol that is not the note's gets 222, the right one gets 135, and repeating it gets 573.
  EXPECT_EQ(cancelar("135250000000000").first, 222);
  auto [cStat, nProtEvento] = cancelar(r.protNFe.nProt);
  ASSERT_EQ(cStat, 135);
  EXPECT_EQ(cancelar(r.protNFe.nProt).first, 573);

  // The consultation shows the cancellation: its protocol, the authorization kept apart.
  Configuracoes cfg;
  cfg.PathSchemas = teste::PastaSchemasOficiais();
  cfg.WebServices.ArquivoServicos = sim.Tabela();
  cfg.WebServices.ArquivoCA = sim.CA();
  cfg.Certificados.ArquivoPFX = sim.PFX();
  cfg.Certificados.Senha = sim.Senha();
  TMotorWS motor(cfg);
  TNFeConsulta c(motor);
  c.NFeChave(chave);
  EXPECT_TRUE(c.Executar());
  // After the cancellation the consultation reports 101 and the event's protocol. protNFe still
  // holds the authorization's nProt, and procEventoNFe lists the one event.
  EXPECT_EQ(c.cStat(), 101);
  EXPECT_EQ(c.Protocolo(), nProtEvento);
  EXPECT_EQ(c.Msg(), "Evento registrado e vinculado a NF-e");
  EXPECT_EQ(c.protNFe().nProt, r.protNFe.nProt);
  ASSERT_EQ(c.procEventoNFe().size(), 1u);
  EXPECT_EQ(c.procEventoNFe()[0].tpEvento, "110111");

  auto inutilizar = [&] {
    // The Id joins cUF 35, ano 25, the CNPJ, mod 55, serie 001, and the first and last numbers 30
    // and 31 as nine digits each, the same values that are given inside infInut.
    std::string id = "ID3525" + cnpj + "55001000000030000000031";
    std::string m = Assinar("<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infInut Id=\"" + id +
                                "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>25</ano><CNPJ>" + cnpj +
                                "</CNPJ><mod>55</mod><serie>1</serie><nNFIni>30</nNFIni><nNFFin>31</nNFFin><xJust>"
                                "Numeracao pulada no teste</xJust></infInut>" + Modelo(id) + "</inutNFe>",
                            sim.PFX(), sim.Senha());
    std::string resp = http.Enviar(Envelope("NFeInutilizacao4", m), Url("NfeInutilizacao"), true, "", "", "");
    return ParaInteiro(ExtrairElemento({"cStat"}, resp));
  };
  // The first request for numbers 30 to 31 gets 102, and the identical second request gets 563.
  EXPECT_EQ(inutilizar(), 102);
  EXPECT_EQ(inutilizar(), 563);
}
