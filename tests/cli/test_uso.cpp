// zebnfe-cli misused as people do: each mistake is refused with one message and exit 2,
// before anything is read, sent or written.
#include <gtest/gtest.h>

#include <filesystem>

#include "configuracao/configuracao.hpp"
#include "tests/support/processo.hpp"

namespace {

// Builds a shell command from the build folder. The arguments are appended unquoted, so the shell
// splits them at blanks.
std::string Cli(const std::string& argumentos) { return std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli " + argumentos; }

// The chave options shared by the cases. The trailing blank lets each case append the rest.
const std::string kChave = "chave --data 2024-03-15 --modelo 55 --serie 1 --tpemis 1 ";

}  // namespace

// Each case must exit with 2 and print its message first, since find must return 0. Files such as
// m.ini do not exist, so the usage error has to come before any read.
TEST(CliUso, ErrosDeUsoSaemComCodigo2EUmaMensagem) {
  struct Caso {
    std::string argumentos, mensagem;
  };
  // With no arguments at all, the tool prints the usage text and still exits with 2.
  const Caso casos[] = {
      {"", "Ferramenta de manutenção do ZebNFe.\nUso: zebnfe-cli"},
      {"nada", "Erro: comando desconhecido: nada"},
      {"status", "Erro: falta a opção --config"},
      {"status --config", "Erro: falta o valor de --config"},
      {"status --config m.ini --verbose", "Erro: argumento ou opção não aceito: --verbose"},
      {"consultar --config m.ini", "Erro: faltam argumentos: CHAVE"},
      {"ler a.xml b.xml", "Erro: número de argumentos errado; esperados: ARQ.xml"},
      {kChave + "--cuf 99 --cnpj 12345678000195 --numero 1", "Erro: --cuf: código de UF do IBGE inválido: 99"},
      {kChave + "--cuf 35 --cnpj 12345678000100 --numero 1",
       "Erro: --cnpj: Dígito verificador do CNPJ inválido: 12345678000100"},
      {kChave + "--cuf 35 --cnpj 1234 --numero 1", "Erro: --cnpj: CNPJ deve ter 14 dígitos: 1234"},
      {kChave + "--cuf 35 --cnpj 12345678000195 --numero 1234567890",
       "Erro: --numero: valor inválido 1234567890 (número de 1 a 999999999)"},
      {"chave --cuf 35 --data 15/03/2024 --cnpj 12345678000195 --modelo 55 --serie 1 --numero 1 --tpemis 1",
       "Erro: --data: Data inválida (use AAAA-MM-DD): 15/03/2024"},
      {"cce 35240312345678000195550010000001231123456789 21 texto --config m.ini",
       "Erro: sequência inválida (1 a 20): 21"},
      {"inutilizar 12345678000195 24 55 1 10 9 justificativa --config m.ini",
       "Erro: o número final é menor que o inicial"},
      {"enviar n.xml --config m.ini --lote 12a", "Erro: --lote: lote inválido (até 15 dígitos): 12a"},
      {"email --config m.ini --para a@b.c --anexo 1 --anexo 2 --anexo 3 --anexo 4",
       "Erro: no máximo três anexos por mensagem"},
      {"danfe n.xml --paisagem", "Erro: número de argumentos errado; esperados: ARQ.xml SAIDA.pdf"},
  };
  for (const auto& c : casos) {
    std::string saida;
    EXPECT_EQ(teste::Executar(Cli(c.argumentos), &saida), 2) << c.argumentos << "\n" << saida;
    EXPECT_EQ(saida.find(c.mensagem), 0u) << c.argumentos << "\n" << saida;
  }
}

// Help for one command and --version both exit 0. rfind with position 0 checks that the output
// starts with "zebnfe-cli ".
TEST(CliUso, AjudaPorComandoEVersao) {
  std::string saida;
  ASSERT_EQ(teste::Executar(Cli("chave --help"), &saida), 0);
  EXPECT_NE(saida.find("--cuf"), std::string::npos) << saida;
  ASSERT_EQ(teste::Executar(Cli("--version"), &saida), 0);
  EXPECT_EQ(saida.rfind("zebnfe-cli ", 0), 0u) << saida;
}

// A password piped in comes out as the INI keeps it, and the reader gets it back.
TEST(CliUso, SenhaCodificadaParaOIni) {
  // Blanks, "@" and non-ASCII letters test the encoding beyond plain ASCII.
  const std::string senha = "S3nh@ com espaço e ç";
  std::string saida;
  // printf '%s' pipes the password without a trailing newline.
  ASSERT_EQ(teste::Executar("printf '%s' '" + senha + "' | " + Cli("senha"), &saida), 0) << saida;
  ASSERT_FALSE(saida.empty());
  EXPECT_EQ(saida.back(), '\n');
  // The single newline the tool prints is cut off before decoding.
  EXPECT_EQ(zeb::DecodificarSenha(saida.substr(0, saida.size() - 1)), senha);
  EXPECT_EQ(saida.find(senha), std::string::npos);
  // An empty standard input is an error with exit 1, not an empty encoded password.
  EXPECT_EQ(teste::Executar(Cli("senha") + " < /dev/null", &saida), 1);
}

// A path that names nothing usable (missing, a folder, a file where a folder goes) is
// one clear line and exit 1, never an abort; nothing is left behind.
TEST(CliUso, CaminhosInutilizaveisSaoUmErroClaro) {
  // m.tsv holds a valid one-line list. vazio.ini serves both as a configuration that exists and as
  // a file where municipios expects a folder.
  teste::PastaTemp d;
  teste::Gravar(d.Caminho("m.tsv"), "codigo\tnome\tuf\n1100015\tAlta Floresta D'Oeste\tRO\n");
  teste::Gravar(d.Caminho("vazio.ini"), "");
  teste::Gravar(d.Caminho("p.xml"), "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>");
  // Under a folder that does not exist, so the final checks can see that no command created it.
  const std::string nada = d.Caminho("nao-existe/nada");
  struct Caso {
    std::string argumentos, mensagem;
  };
  const Caso casos[] = {
      {"status --config " + nada + ".ini", "Erro: arquivo de configuração não encontrado: " + nada + ".ini"},
      {"gerar 1 --config " + d.Caminho(), "Erro: arquivo de configuração não encontrado: " + d.Caminho()},
      {"ler " + nada + ".xml", "Não foi possível ler o arquivo " + nada + ".xml"},
      {"ler " + d.Caminho(), "Não foi possível ler o arquivo " + d.Caminho() + ": é uma pasta"},
      {"validar " + nada + ".xml", "Erro: Não foi possível ler o arquivo " + nada + ".xml"},
      {"validar " + d.Caminho("p.xml") + " --schema " + d.Caminho(), "Erro: Arquivo \r\n" + d.Caminho()},
      {"danfe " + nada + ".xml " + d.Caminho("s.pdf"), "Erro ao ler " + nada + ".xml"},
      {"municipios " + nada + ".tsv " + d.Caminho(), "Erro: Arquivo não encontrado: " + nada + ".tsv"},
      {"municipios " + d.Caminho("m.tsv") + " " + d.Caminho("vazio.ini"),
       "Erro: Não foi possível criar a pasta " + d.Caminho("vazio.ini") + ": já existe um arquivo com esse nome"},
      {"certificado --pfx " + nada + ".pfx", "Erro: Arquivo de certificado não encontrado: " + nada + ".pfx"},
      {"certificado --pfx " + d.Caminho(), "Erro: Arquivo de certificado inválido (é uma pasta): " + d.Caminho()},
      {"enviar " + nada + ".xml --config " + d.Caminho("vazio.ini"), "Erro: arquivo não encontrado: " + nada + ".xml"},
  };
  // Each unusable path exits with 1 and its message starts the output.
  for (const auto& c : casos) {
    std::string saida;
    EXPECT_EQ(teste::Executar("ZEBNFE_SENHA_CERT=x " + Cli(c.argumentos), &saida), 1) << c.argumentos << "\n" << saida;
    EXPECT_EQ(saida.find(c.mensagem), 0u) << c.argumentos << "\n" << saida;
  }
  // Neither the missing folder nor the PDF of the failed danfe was left behind.
  EXPECT_FALSE(std::filesystem::exists(d.Caminho("nao-existe")));
  EXPECT_FALSE(std::filesystem::exists(d.Caminho("s.pdf")));
}
