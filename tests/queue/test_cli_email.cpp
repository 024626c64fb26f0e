// zebnfe-cli email: the instance's INI settings against a real SMTP server.
#include <gtest/gtest.h>

#include "configuracao/configuracao.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/support/servidor_smtp.hpp"
#include "tools/certgen/certgen.hpp"

namespace {

// codigo stays -1 unless the child was spawned and exited normally; out and err hold the two
// redirect files as read afterwards.
struct Saida {
  int codigo = -1;
  std::string out, err;
};

// Runs zebnfe-cli from the build directory with args, waits for it, and returns its exit code with
// what it wrote to stdout and stderr.
Saida RodarCli(const std::vector<std::string>& args, const std::string& pasta) {
  std::vector<std::string> todos = {std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli"};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = pasta + "/cli.out", err = pasta + "/cli.err";
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  // stdin comes from /dev/null, so a prompt in the CLI reads end of input instead of blocking the
  // test.
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  // Both output files are truncated, so each run reads only its own output.
  posix_spawn_file_actions_addopen(&acoes, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&acoes, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  Saida s;
  if (posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    // An exit by signal gives -1, the same as a failed spawn.
    s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  posix_spawn_file_actions_destroy(&acoes);
  s.out = teste::Ler(out);
  s.err = teste::Ler(err);
  return s;
}

class CliEmail : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::OpcoesSmtp o;
    o.usuario = "login-monitor";
    o.senha = senha_;
    // The server starts in SetUp, so its port is known when Ini writes the INI.
    servidor_ = std::make_unique<teste::ServidorSmtpTeste>(pasta_.Caminho(), o);
  }
  // The instance's INI as the monitor saves it.
  std::string Ini(const std::string& senha) {
    zeb::Configuracao c;
    c.tipoBd = 2;
    c.nomeBd = pasta_.Caminho("erp.db");
    c.numSerieCert = "1";
    c.hostSmtp = "127.0.0.1";
    c.portaSmtp = std::to_string(servidor_->Porta());
    c.usuarioSmtp = "nfe@empresa.com.br";
    c.usuario2Smtp = "login-monitor";
    c.senhaSmtp = senha;
    c.tlsEmail = true;
    c.mensagem = {"Prezado cliente,", "segue a nota fiscal eletrônica."};
    const std::string ini = pasta_.Caminho("zebnfe.ini");
    zeb::GravarConfiguracao(c, ini);
    return ini;
  }

  teste::PastaTemp pasta_;
  // A fresh random password per test, so finding it in the output can only mean it leaked.
  std::string senha_ = zeb::certgen::SenhaAleatoria();
  std::unique_ptr<teste::ServidorSmtpTeste> servidor_;
};

TEST_F(CliEmail, EnviaComAsConfiguracoesDaInstancia) {
  teste::Gravar(pasta_.Caminho("nota-nfe.xml"), "<NFe>ação</NFe>");
  // The length 11 keeps the bytes after the NUL, so the check covers a binary attachment.
  teste::Gravar(pasta_.Caminho("nota-nfe.pdf"), std::string("%PDF-1.4\0\xff\x01", 11));
  Saida s = RodarCli({"email", "--config", Ini(senha_), "--para", "cliente@exemplo.com.br", "--assunto",
                      "Emissão de NF-e", "--anexo", pasta_.Caminho("nota-nfe.xml"), "--anexo",
                      pasta_.Caminho("nota-nfe.pdf"), "--ca", servidor_->Certificado()},
                     pasta_.Caminho());
  EXPECT_EQ(s.codigo, 0) << s.err;
  EXPECT_EQ(s.out.rfind("E-mail enviado para cliente@exemplo.com.br", 0), 0u) << s.out;
  EXPECT_EQ(s.out.find(senha_), std::string::npos);

  auto r = servidor_->Recebidas();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].campos["assunto"], "Emissão de NF-e");
  EXPECT_EQ(r[0].campos["mail_from"], "nfe@empresa.com.br");
  // The parts are the body, then the attachments in --anexo order.
  ASSERT_EQ(r[0].partes.size(), 3u);
  // The two message lines, joined by CRLF.
  EXPECT_EQ(r[0].partes[0].conteudo, "Prezado cliente,\r\nsegue a nota fiscal eletrônica.");
  EXPECT_EQ(r[0].partes[1].conteudo, "<NFe>ação</NFe>");
  EXPECT_EQ(r[0].partes[2].conteudo, std::string("%PDF-1.4\0\xff\x01", 11));
}

TEST_F(CliEmail, FalhaMostraOErroRotuladoSemASenha) {
  const std::string errada = zeb::certgen::SenhaAleatoria();
  Saida s = RodarCli({"email", "--config", Ini(errada), "--para", "cliente@exemplo.com.br", "--assunto", "NF-e",
                      "--ca", servidor_->Certificado()},
                     pasta_.Caminho());
  EXPECT_EQ(s.codigo, 1);
  // A wrong password gives exit code 1 and a stderr that starts with the SMTP label and the
  // server's 535 reply.
  EXPECT_EQ(s.err.rfind("SMTP ERROR: Login: 5.7.8\r\n535 ", 0), 0u) << s.err;
  EXPECT_EQ((s.out + s.err).find(errada), std::string::npos);
  EXPECT_TRUE(servidor_->Recebidas().empty());
}

}  // namespace
