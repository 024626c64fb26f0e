/*
 * Checks how TNFeCmd splits command text into an object, a lowercased method and a parameter list.
 * It also checks the exact error thrown for each kind of malformed text, what is left after a
 * failed split, and that ParametroCitado output is read back as the same single parameter.
 */
#include <gtest/gtest.h>

#include "command/nfe_cmd.hpp"

using zeb::cmd::TNFeCmd;

TEST(TNFeCmd, Gramatica) {
  // From the cases: no parentheses gives no parameters, while "()" gives one empty parameter.
  // Spaces around unquoted values are kept. Inside quotes, a doubled quote stands for one quote.
  // ":=" becomes "set" plus the property name.
  struct Caso {
    std::string texto, metodo;
    std::vector<std::string> params;
  } casos[] = {
      {"NFE.statusservico", "statusservico", {}},
      {"NFE.statusservico()", "statusservico", {""}},
      {" nfe . CancelarNFe (2,123)", "cancelarnfe", {"2", "123"}},
      {"NFE.x(a, b )", "x", {"a", " b "}},
      {"NFE.x(\"a,(b)\",\"\",\"diz \"\"oi\"\"\")", "x", {"a,(b)", "", "diz \"oi\""}},
      {"NFE.x(\"a\" , b)", "x", {"a", " b"}},
      {"NFE.x(\"a\"junk\",b)", "x", {"a\"junk", "b"}},
      {"NFE.x(a) ", "x", {"a", " "}},
      {"NFE.x(a)b,c", "x", {"a)b", "c"}},  // a comma comes first: ")" does not end the value
      {"NFE.Ambiente := 2 ", "setambiente", {"2"}},
  };
  for (const auto& c : casos) {
    TNFeCmd cmd;
    // The old reply is set first to show that SetComando clears it. The original text is also kept
    // unchanged.
    cmd.SetResposta("antiga");
    cmd.SetComando(c.texto);
    EXPECT_EQ(cmd.Objeto(), "NFE");
    EXPECT_EQ(cmd.Metodo(), c.metodo) << c.texto;
    EXPECT_EQ(cmd.ListaParams(), c.params) << c.texto;
    EXPECT_EQ(cmd.Resposta(), "");
    EXPECT_EQ(cmd.Comando(), c.texto);
  }
  TNFeCmd cmd;
  cmd.SetComando("NFE.x(1)");
  // An index past the end gives an empty string rather than throwing.
  EXPECT_EQ(cmd.Params(0), "1");
  EXPECT_EQ(cmd.Params(5), "");
}

TEST(TNFeCmd, Erros) {
  struct Caso {
    std::string texto, mensagem;
  } casos[] = {
      {"sem ponto", "Objeto nao definido"},
      {"CTE.x()", "Objeto inválido: CTE\r\n Permitidos: \"NFE\""},
      {".x()", "Objeto inválido: \r\n Permitidos: \"NFE\""},
      {"NFE. (1)", "Metodo não informado"},
      {"NFE.x(\"aberto,b)", "Parametro Inválido. String não terminada"},
  };
  for (const auto& c : casos) {
    TNFeCmd cmd;
    try {
      cmd.SetComando(c.texto);
      // This is reached only if SetComando did not throw.
      ADD_FAILURE() << c.texto;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.mensagem);
    }
  }
  // A failed assignment leaves what was split so far.
  TNFeCmd cmd;
  EXPECT_THROW(cmd.SetComando("NFE.x(a,\"b)"), std::runtime_error);
  EXPECT_EQ(cmd.Metodo(), "x");
  EXPECT_EQ(cmd.ListaParams(), std::vector<std::string>{"a"});
}

// Whatever a value holds, its quoted form is read back as that one parameter and the
// parameters after it keep their places.
TEST(TNFeCmd, ParametroCitadoVoltaIgual) {
  // The values contain quotes, commas, parentheses, edge spaces and CRLF. Each is quoted twice
  // with a trailing "fim", so a value that split apart would shift or add entries.
  for (const std::string v : {"", "simples", "erro, 24, 55, 1, 1, 999", "Devolução, cliente/fornecedor",
                              "diz \"oi\"", "a\" , b", "termina em aspas\"", "\"", "\"\"", "(x)", "a)b,c",
                              " espaços nas pontas ", "linha\r\nquebrada"}) {
    TNFeCmd cmd;
    cmd.SetComando("NFE.x(" + zeb::cmd::ParametroCitado(v) + ", " + zeb::cmd::ParametroCitado(v) + ",fim)");
    EXPECT_EQ(cmd.ListaParams(), (std::vector<std::string>{v, v, "fim"})) << cmd.Comando();
  }
}
