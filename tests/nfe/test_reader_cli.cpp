// zebnfe-cli chave and ler, run as the support staff would.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "tests/support/arquivos.hpp"
#include "tests/support/nfe_exemplos.hpp"
#include "nfe/xml/xml_writer.hpp"

using namespace zeb::nfe;

namespace {

// Result of one command: codigo is its exit status, or -1 when popen fails or the process did not
// exit normally; texto holds stdout and stderr together.
struct Saida {
  int codigo;
  std::string texto;
};

// A shell command line, its output (stdout and stderr) and exit code.
Saida Executar(const std::string& linha) {
  // Redirecting stderr into the pipe puts the error messages that the tests look for into texto.
  std::string cmd = linha + " 2>&1";
  // Starts at -1 with empty text, and is returned unchanged if the pipe cannot be opened.
  Saida s{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.texto.append(buf, n);
  // pclose waits for the child. A run killed by a signal fails WIFEXITED and gives -1, so a crash
  // never matches the expected 0, 1 or 2.
  int st = pclose(p);
  s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

// ZEBNFE_BINARY_DIR is the build folder holding zebnfe-cli. The arguments reach the shell exactly
// as written.
Saida Rodar(const std::string& argumentos) { return Executar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli " + argumentos); }

}  // namespace

TEST(CliNFe, Chave) {
  // chave assembles the access key from these fields and prints it followed by a newline.
  auto s = Rodar("chave --cuf 35 --data 2024-03-15 --cnpj 12345678000195 --modelo 55 --serie 1 --numero 123 "
                 "--tpemis 1 --cnf 12345678");
  EXPECT_EQ(s.codigo, 0);
  EXPECT_EQ(s.texto, "35240312345678000195550010000001231123456789\n");
  // A day-first date, with no --cnf, must stop with exit code 2 and name the bad date.
  s = Rodar("chave --cuf 35 --data 15/03/2024 --cnpj 12345678000195 --modelo 55 --serie 1 --numero 123 --tpemis 1");
  EXPECT_EQ(s.codigo, 2);
  EXPECT_NE(s.texto.find("Data inválida"), std::string::npos);
}

// ler must parse every root element of a file and print each one as the writer would generate it
// again, so its output must equal the writer's own text.
TEST(CliNFe, LerMostraCadaDocumentoGeradoDeNovo) {
  teste::PastaTemp pasta;
  TNFe a, b;
  teste::NFeRegimeNormal(a);
  teste::NFeAutorizada(b);
  OpcoesXmlWriter op;
  TNFeXmlWriter wa(a, op), wb(b, op);
  wa.GerarXml();
  wb.GerarXml();
  std::string arquivo = pasta.Caminho("notas.xml");
  // Cutting at the first "?>" drops the second document's XML declaration, so the file has one
  // declaration followed by two roots. Each printed document still carries its own declaration.
  teste::Gravar(arquivo, wa.Xml() + "\n" + wb.Xml().substr(wb.Xml().find("?>") + 2));
  auto s = Rodar("ler " + arquivo);
  EXPECT_EQ(s.codigo, 0) << s.texto;
  EXPECT_EQ(s.texto, wa.Xml() + "\n" + wb.Xml() + "\n");

  std::string ruim = pasta.Caminho("ruim.xml");
  // The infNFe element has no versao attribute, so ler stops with exit code 1 and exactly this
  // message.
  teste::Gravar(ruim, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"></infNFe></NFe>");
  s = Rodar("ler " + ruim);
  EXPECT_EQ(s.codigo, 1);
  EXPECT_EQ(s.texto, "Não encontrei o atributo: versao\n");
  // A missing file also exits with 1; its message is not checked.
  s = Rodar("ler " + pasta.Caminho("nao-existe.xml"));
  EXPECT_EQ(s.codigo, 1);
}

// Inputs that used to hang or balloon ler, danfe, validar and assinar: each command ends
// with an error, and the same limit gives the same message in every command. The work is
// bounded generously (CPU and memory measured by /usr/bin/time): far above what these
// refusals cost, far below the minutes and gigabytes they used to take.
TEST(CliNFe, EntradasHostisTerminamComErroEmTodosOsComandos) {
  teste::PastaTemp pasta;
  auto arquivo = [&](const std::string& nome, const std::string& conteudo) {
    teste::Gravar(pasta.Caminho(nome), conteudo);
    return pasta.Caminho(nome);
  };
  std::string atributos = "<NFe";
  // 200000 attributes on one element, far past the 64 that the expected message names.
  for (int i = 0; i < 200000; ++i) atributos += " a" + std::to_string(i) + "=\"1\"";
  const std::string grande = pasta.Caminho("grande.xml");
  teste::Gravar(grande, "<NFe>");
  // Extends the file to 1 << 30 = 1073741824 bytes, all zero after "<NFe>".
  std::filesystem::resize_file(grande, 1ull << 30);  // sparse: 1 GB without writing it
  // Each file paired with the message every command must print. The 63 MiB text (63u << 20 =
  // 66060288 bytes) must be refused by the file-size limit, while the 15 MiB text (15728640 bytes)
  // must get through that limit and be refused by the per-text limit instead.
  const struct {
    std::string arquivo;
    const char* mensagem;  // the same in every command; nullptr: each command its own
  } casos[] = {
      {arquivo("menor.xml", std::string(100000, '<')), nullptr},
      {arquivo("atributos.xml", atributos + "></NFe>"), "XML com mais de 64 atributos num elemento"},
      {arquivo("texto.xml", "<NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><infAdic><infCpl>" +
                                std::string(63u << 20, 'A') + "</infCpl></infAdic></infNFe></NFe>"),
       "XML maior que o limite"},
      {arquivo("texto-curto.xml", "<NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><infAdic><infCpl>" +
                                      std::string(15u << 20, 'A') + "</infCpl></infAdic></infNFe></NFe>"),
       "XML com um texto de mais de"},
      {grande, "XML maior que o limite"},
      {arquivo("dtd.xml", "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY a \"aaaa\">]><NFe>&a;</NFe>"),
       "XML com DTD não é aceito"},
      {arquivo("proc.xml",
               "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><protNFe versao=\"4.00\">"
               "<infProt><nProt>1</nProt></infProt></protNFe></nfeProc>"),
       nullptr},
  };
  for (const auto& c : casos) {
    // Every case runs through all four commands, so a limit enforced in only one reader shows up
    // here.
    for (const std::string comando : {"ler", "danfe", "validar", "assinar"}) {
      SCOPED_TRACE(comando + " " + c.arquivo);
      std::string args = comando + " " + c.arquivo;
      if (comando == "danfe") args += " " + pasta.Caminho("saida.pdf");
      const std::string medidas = pasta.Caminho("medidas.txt");
      // GNU time writes peak resident memory in KB (%M), user CPU seconds (%U) and system CPU
      // seconds (%S) to the measurements file, not to the captured output.
      auto s = Executar("/usr/bin/time -o " + medidas + " -f '%M %U %S' " + std::string(ZEBNFE_BINARY_DIR) +
                        "/zebnfe-cli " + args);
      // Only 1 or 2 pass. Success (0) and a crash (-1) both fail.
      EXPECT_TRUE(s.codigo == 1 || s.codigo == 2) << s.texto;
      EXPECT_FALSE(s.texto.empty());
      if (c.mensagem) EXPECT_NE(s.texto.find(c.mensagem), std::string::npos) << s.texto;
      long kb = 0;
      double usuario = 0, sistema = 0;
      // When the command fails, time writes its "Command exited with non-zero status N" line
      // before the measurements, so only the last line is parsed.
      std::string m = teste::Ler(medidas);  // after "Command exited with non-zero status N"
      while (!m.empty() && m.back() == '\n') m.pop_back();
      // For "Command exited with non-zero status 1\n5120 0.01 0.00\n" the parse starts after the
      // first newline and reads kb=5120, usuario=0.01, sistema=0.00. Anything other than 3 fields
      // stops the test.
      ASSERT_EQ(std::sscanf(m.c_str() + (m.rfind('\n') == std::string::npos ? 0 : m.rfind('\n') + 1), "%ld %lf %lf",
                            &kb, &usuario, &sistema),
                3)
          << m;
      // 200 * 1024 KB = 204800 KB, that is 200 MiB of peak memory per run.
      EXPECT_LT(kb, 200 * 1024) << "KB";
      // User plus system CPU must stay under 2 seconds.
      EXPECT_LT(usuario + sistema, 2.0) << "s de CPU";
    }
  }
  EXPECT_FALSE(std::filesystem::exists(pasta.Caminho("saida.pdf")));
}

// Every kind of file the monitor writes or receives is read: the events and voidings it
// keeps, SEFAZ's answers with or without their SOAP 1.1/1.2 envelope. Anything else is
// refused with what was found.
TEST(CliNFe, LerEventosInutilizacoesERespostas) {
  teste::PastaTemp pasta;
  const std::string ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
  // A situation query answer. It is used bare and also inside the two SOAP envelopes below.
  const std::string ret = "<retConsSitNFe " + ns + " versao=\"4.00\"><tpAmb>2</tpAmb><cStat>100</cStat>"
                          "<xMotivo>Autorizado o uso da NF-e</xMotivo><chNFe>35240312345678000195550010000001231123456789"
                          "</chNFe></retConsSitNFe>";
  const std::string evento =
      "<procEventoNFe " + ns + " versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID1\"><tpEvento>110111"
      "</tpEvento><nSeqEvento>1</nSeqEvento></infEvento><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"
      "<SignatureValue>QUJD</SignatureValue></Signature></evento><retEvento versao=\"1.00\"><infEvento><cStat>135"
      "</cStat><nProt>135240000000001</nProt></infEvento></retEvento></procEventoNFe>";
  const std::string inut = "<ProcInutNFe " + ns + " versao=\"4.00\"><inutNFe versao=\"4.00\"><infInut><nNFIni>200"
                           "</nNFIni></infInut></inutNFe><retInutNFe versao=\"4.00\"><infInut><cStat>102</cStat>"
                           "</infInut></retInutNFe></ProcInutNFe>";
  const std::string soap12 = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                             "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4\">" +
                             ret + "</nfeResultMsg></soap:Body></soap:Envelope>";
  const std::string soap11 = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + ret +
                             "</s:Body></s:Envelope>";
  // nome is the file written, texto its content, saida the start of ler's output.
  struct Arquivo {
    std::string nome, texto, saida;
  };
  for (const Arquivo& a :
       {Arquivo{"evento.xml", evento,
                "procEventoNFe\nevento/infEvento/tpEvento: 110111\nevento/infEvento/nSeqEvento: 1\n"
                "retEvento/infEvento/cStat: 135\nretEvento/infEvento/nProt: 135240000000001\n"},
        Arquivo{"inut.xml", inut, "ProcInutNFe\ninutNFe/infInut/nNFIni: 200\nretInutNFe/infInut/cStat: 102\n"},
        Arquivo{"sit.xml", ret,
                "retConsSitNFe\ntpAmb: 2\ncStat: 100\nxMotivo: Autorizado o uso da NF-e\n"
                "chNFe: 35240312345678000195550010000001231123456789\n"},
        Arquivo{"soap12.xml", soap12, "Envelope SOAP 1.2\nBody/nfeResultMsg/retConsSitNFe/tpAmb: 2\n"},
        Arquivo{"soap11.xml", soap11, "Envelope SOAP 1.1\nBody/retConsSitNFe/tpAmb: 2\n"}}) {
    SCOPED_TRACE(a.nome);
    // Each file gets an XML declaration in front, as such files usually have.
    teste::Gravar(pasta.Caminho(a.nome), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + a.texto);
    auto s = Rodar("ler " + pasta.Caminho(a.nome));
    EXPECT_EQ(s.codigo, 0) << s.texto;
    // rfind with position 0 is a prefix test. The first line is the root (or the SOAP envelope and
    // its version), followed by "path: value" lines relative to it, so later lines may follow
    // unchecked.
    EXPECT_EQ(s.texto.rfind(a.saida, 0), 0u) << s.texto;
  }
  // An unrelated root is refused with exit 1, and the message names that root.
  teste::Gravar(pasta.Caminho("outro.xml"), "<html><body>nada</body></html>");
  auto s = Rodar("ler " + pasta.Caminho("outro.xml"));
  EXPECT_EQ(s.codigo, 1);
  EXPECT_NE(s.texto.find("não é um documento da NF-e: raiz <html>"), std::string::npos) << s.texto;
  // The event file that ler accepted must make danfe stop with exit 1.
  s = Rodar("danfe " + pasta.Caminho("evento.xml") + " " + pasta.Caminho("x.pdf"));
  EXPECT_EQ(s.codigo, 1);
  EXPECT_NE(s.texto.find("eventos, inutilizações e respostas da SEFAZ não têm DANFE"), std::string::npos) << s.texto;
}
