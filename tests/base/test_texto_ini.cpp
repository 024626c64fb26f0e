#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/ini.hpp"
#include "base/texto.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/support/locale_ptbr.hpp"

using namespace zeb;

TEST(Texto, Windows1252IdaEVolta) {
  std::string utf8 = "Configurações – ção €";
  std::string ansi = Utf8ParaAnsi(utf8);
  EXPECT_EQ(ansi, "Configura\xE7\xF5""es \x96 \xE7\xE3o \x80");
  EXPECT_EQ(AnsiParaUtf8(ansi), utf8);
  EXPECT_EQ(Utf8ParaAnsi("日本"), "??");  // outside the code page
  // A stray byte is one '?': the characters after it stay.
  EXPECT_EQ(Utf8ParaAnsi("Cliente A\xE7\xE3o OK"), "Cliente A??o OK");
  EXPECT_EQ(Utf8ParaAnsi("caf\xE9 ok"), "caf? ok");
  // ERP text: well-formed UTF-8 kept, other bytes read as Windows-1252.
  EXPECT_EQ(TextoUtf8("Corre\xE7\xE3o do endere\xE7o"), "Correção do endereço");
  EXPECT_EQ(TextoUtf8("Correção \x96 ok"), "Correção – ok");
  EXPECT_EQ(TextoUtf8("\xC0\xBA"), "Àº");
}

TEST(Texto, Base64) {
  EXPECT_EQ(Base64Codificar("cba"), "Y2Jh");
  EXPECT_EQ(Base64Decodificar("Y2Jh"), "cba");
  EXPECT_EQ(Base64Decodificar("Y2\r\nJh"), "cba");  // characters outside the alphabet skipped
  EXPECT_EQ(Base64Decodificar("YWI="), "ab");
  EXPECT_EQ(Base64Decodificar(""), "");
}

TEST(Texto, DividirLinhas) {
  EXPECT_EQ(DividirLinhas("a\r\nb\nc\rd\r\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(DividirLinhas("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
}

// Under a comma locale (what the window runs in) data decimals keep the point, and a
// comma is no decimal at all.
TEST(Texto, DecimaisNaoSeguemOLocale) {
  teste::LocalePtBr pt;
  ASSERT_TRUE(pt.Ativo()) << teste::LocalePtBr::kAusente;
  EXPECT_EQ(DecimalFixo(4.0, 2), "4.00");
  EXPECT_EQ(DecimalFixo(-1234.5, 3), "-1234.500");
  EXPECT_EQ(DecimalFixo(1e20, 2), "100000000000000000000.00");
  EXPECT_EQ(DecimalFixo(0.125, 0), "0");
  EXPECT_EQ(DecimalCurto(12.5), "12.5");
  EXPECT_EQ(DecimalCurto(0.1 + 0.2), "0.3");  // 15 significant digits, as "%.15g"
  EXPECT_EQ(DecimalCurto(1e-7), "1e-07");
  for (const auto& [v, t] : std::vector<std::pair<double, std::string>>{
           {0.1 * 3 - 0.3, "0.0000000000000000555111512312578"},
           {1e-5, "0.00001"},
           {-0.00005, "-0.00005"},
           {1.5e20, "150000000000000000000"},
           {-1.23456789012345e16, "-12345678901234500"},
           {0.3, "0.3"},
           {-2.5, "-2.5"}})
    EXPECT_EQ(DecimalSemExpoente(v), t) << v;
  struct Caso {
    const char* texto;
    std::optional<double> valor;
  } casos[] = {
      {"4.00", 4.0}, {" 12.5 ", 12.5}, {"+3", 3.0}, {"-0.0001", -0.0001}, {"1e3", 1000.0}, {".5", 0.5},
      {"12,50", std::nullopt}, {"2 unidades", std::nullopt}, {"", std::nullopt}, {"+-1", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e999", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(LerDecimal(c.texto), c.valor) << c.texto;
}

TEST(Texto, UmaLinha) {
  EXPECT_EQ(UmaLinha("server closed the connection\n\tThis probably means\r\n"),
            "server closed the connection This probably means");
  EXPECT_EQ(UmaLinha(" a \r\n b "), "a b");
  EXPECT_EQ(UmaLinha("\n"), "");
}

// A file as a Windows installation writes it: ANSI, CR LF, odd case, a comment, a key
// this program never writes.
// A UTF-8 text may end in a multi-byte letter; Windows-1252 bytes are not UTF-8.
TEST(Texto, Utf8ValidoECaracteres) {
  struct Caso {
    std::string texto;
    bool valido;
    size_t caracteres;
  };
  for (const Caso& c : {Caso{"", true, 0}, Caso{"SAO PAULO", true, 9}, Caso{"S\xC3\x83O", true, 3},
                        Caso{"PIAU\xC3\x8D", true, 5}, Caso{"\xE2\x82\xAC", true, 1}, Caso{"PIAU\xCD", false, 5},
                        Caso{"\xC3", false, 1}, Caso{"\xE2\x82", false, 1}, Caso{"\xF0\x9F\x98\x80", true, 1},
                        // overlong, surrogate, beyond U+10FFFF
                        Caso{"\xC0\xBA", false, 1}, Caso{"\xE0\x80\xBA", false, 1}, Caso{"\xED\xA0\x80", false, 1},
                        Caso{"\xF5\x80\x80\x80", false, 1}, Caso{"\xF4\x90\x80\x80", false, 1}}) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(zeb::Utf8Valido(c.texto), c.valido);
    EXPECT_EQ(zeb::CaracteresUtf8(c.texto), c.caracteres);
  }
}

TEST(ArquivoIni, PreservaOQueNaoGrava) {
  teste::PastaTemp dir;
  std::string caminho = dir.Caminho("ZebNFe.ini");
  teste::Gravar(caminho,
                "; configura\xE7\xE3o do cliente\r\n"
                "[BANCO DE DADOS]\r\n"
                "tipo = 0\r\n"
                "Servidor=srv\\sql\r\n"
                "ChaveDoRevendedor=abc\r\n"
                "\r\n"
                "[Geral]\r\n"
                "Filial=\"01,02\"\r\n"
                "Descri\xE7\xE3o=Ol\xE1\r\n");
  ArquivoIni ini(caminho);
  EXPECT_EQ(ini.LerInteiro("Banco de Dados", "TIPO", 9), 0);
  EXPECT_EQ(ini.LerTexto("banco de dados", "servidor"), "srv\\sql");
  EXPECT_EQ(ini.LerTexto("Geral", "Filial"), "01,02");
  EXPECT_EQ(ini.LerTexto("Geral", "Descrição"), "Olá");
  EXPECT_EQ(ini.LerInteiro("Geral", "Filial", 7), 7);  // not a number: default
  EXPECT_TRUE(ini.LerBooleano("X", "Y", true));

  ini.GravarInteiro("Banco de Dados", "Tipo", 1);
  ini.GravarTexto("Banco de Dados", "Usuario", "sa");
  ini.GravarTexto("Nova", "Chave", "ção");
  ini.Salvar();

  EXPECT_EQ(teste::Ler(caminho),
            "; configura\xE7\xE3o do cliente\r\n"
            "[BANCO DE DADOS]\r\n"
            "Tipo=1\r\n"
            "Servidor=srv\\sql\r\n"
            "ChaveDoRevendedor=abc\r\n"
            "Usuario=sa\r\n"
            "\r\n"
            "[Geral]\r\n"
            "Filial=\"01,02\"\r\n"
            "Descri\xE7\xE3o=Ol\xE1\r\n"
            "\r\n"
            "[Nova]\r\n"
            "Chave=\xE7\xE3o\r\n");
  struct stat st {};
  ASSERT_EQ(stat(caminho.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file in UTF-8, as an editor on Linux writes it, with or without a byte-order mark: the
// first section keeps its name, accents read as written (Windows-1252 leaves 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D undefined: "Á" and "Í" turned into "?"), and a save keeps the file's
// encoding and every line it does not write.
TEST(ArquivoIni, Utf8ComESemMarcaDeOrdem) {
  for (const std::string marca : {"\xEF\xBB\xBF", ""}) {
    teste::PastaTemp dir;
    std::string caminho = dir.Caminho("ZebNFe.ini");
    const std::string corpo =
        "[Geral]\r\nFilial=02\r\nDescri\xC3\xA7\xC3\xA3o=Ol\xC3\xA1\r\n; \xC3\x81GUA \xC3\x8DNDIO\r\n"
        "[Arquivo]\r\nPathPdf=/srv/notas/\xC5\x81\xC3\xB3" "d\xC5\xBA\r\n";
    teste::Gravar(caminho, marca + corpo);
    ArquivoIni ini(caminho);
    EXPECT_EQ(ini.LerTexto("Geral", "Filial"), "02");
    EXPECT_EQ(ini.LerTexto("Geral", "Descrição"), "Olá");
    EXPECT_EQ(ini.LerTexto("Arquivo", "PathPdf"), "/srv/notas/Łódź");
    ini.GravarTexto("Geral", "Filial", "03");
    ini.Salvar();
    std::string esperado = corpo;
    esperado.replace(esperado.find("Filial=02"), 9, "Filial=03");
    EXPECT_EQ(teste::Ler(caminho), marca + esperado) << (marca.empty() ? "sem marca" : "com marca");
  }
}
