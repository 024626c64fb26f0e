/*
 * Keeps the list of commands that each command file adds through its static Registro, builds one
 * CLI11 subcommand per command, parses argv, and then rebuilds a flat argument vector that the
 * command reads back with Opcao, TemOpcao and Posicionais. Each command gets its own Valores, held
 * by unique_ptr, so the addresses the parser writes into stay fixed until parsing ends.
 * ExecutarLinha returns 0 for help or version, 2 for usage errors, 1 for other exceptions, and
 * otherwise the command's own code.
 */
#include "cli/comandos.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

#include "base/versao.hpp"

namespace zeb::cli {

// A function-local static is built on first use, so the Registro objects in other files can add to
// it from their static initialisers whatever order those run in.
std::vector<Comando>& Registrados() {
  static std::vector<Comando> comandos;
  return comandos;
}

// Returns the first occurrence, written as "--x v" or "--x=v": {"--lote","7"} and {"--lote=7"}
// both give "7". The result is empty when the option is absent or is the last argument.
std::string Opcao(const Args& args, const std::string& nome) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == nome && i + 1 < args.size()) return args[i + 1];
    if (args[i].rfind(nome + "=", 0) == 0) return args[i].substr(nome.size() + 1);
  }
  return {};
}

// Matches the exact name only, so "--sincrono=1" would not count.
bool TemOpcao(const Args& args, const std::string& nome) {
  return std::find(args.begin(), args.end(), nome) != args.end();
}

// Drops every argument starting with "--", along with the argument after any listed option not
// written with "=". {"a.xml","--config","x.ini"} with {"--config"} gives {"a.xml"}; without the
// list, x.ini would be kept.
std::vector<std::string> Posicionais(const Args& args, const std::vector<std::string>& comValor) {
  std::vector<std::string> r;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
      if (a.find('=') == std::string::npos &&
          std::find(comValor.begin(), comValor.end(), a) != comValor.end())
        ++i;
      continue;
    }
    r.push_back(a);
  }
  return r;
}

OpcaoCli OpcaoConfig() { return {"--config", "arquivo .ini da instância", OpcaoCli::Obrigatoria}; }
OpcaoCli OpcaoSchemas() { return {"--schemas", "pasta dos schemas (padrão: Schemas da instância)"}; }
std::vector<OpcaoCli> OpcoesCertificado() {
  return {{"--pfx", "arquivo PKCS#12 do certificado (senha em ZEBNFE_SENHA_CERT)"},
          {"--serie", "número de série ou URI pkcs11: do certificado"},
          {"--pasta", "pasta de certificados .pfx/.p12 sem senha"},
          {"--modulo", "módulo PKCS#11 do token (PIN em ZEBNFE_PIN_TOKEN)"}};
}

namespace {

// The values one command line gave, kept where the parser writes them.
struct Valores {
  std::vector<std::string> posicionais;
  std::map<std::string, std::string> textos;
  std::map<std::string, std::vector<std::string>> listas;
  std::map<std::string, bool> marcas;
  // Montar asks each Option for count() to learn whether the user gave it.
  std::map<std::string, CLI::Option*> opcoes;
};

// Portuguese labels for the generated help.
void Rotular(CLI::App& app) {
  auto f = app.get_formatter();
  f->label("Usage", "Uso");
  f->label("OPTIONS", "OPÇÕES");
  f->label("SUBCOMMAND", "COMANDO");
  f->label("SUBCOMMANDS", "COMANDOS");
  f->label("Positionals", "Argumentos");
  f->label("Options", "Opções");
  f->label("Subcommands", "Comandos");
  f->label("REQUIRED", "obrigatória");
  f->label("TEXT", "VALOR");
  f->column_width(28);
}

CLI::App* Definir(CLI::App& app, const Comando& c, Valores& v) {
  CLI::App* sub = app.add_subcommand(c.nome, c.descricao);
  sub->set_help_flag("-h,--help", "mostra a ajuda deste comando");
  if (c.maxPosicionais > 0) {
    auto* p = sub->add_option("argumentos", v.posicionais, c.posicionais)->type_name(c.posicionais);
    // expected(min, max) bounds how many positionals are accepted; required() is added only when
    // at least one is needed.
    p->expected(c.minPosicionais, c.maxPosicionais);
    if (c.minPosicionais > 0) p->required();
  }
  for (const auto& o : c.opcoes) {
    CLI::Option* opt = nullptr;
    switch (o.tipo) {
      // operator[] creates the map entry, and references to std::map elements stay valid as later
      // options add entries, so the parser's write targets never move.
      case OpcaoCli::Marca: opt = sub->add_flag(o.nome, v.marcas[o.nome], o.descricao); break;
      case OpcaoCli::Repetivel:
        // allow_extra_args(false) makes each --anexo take one value, so several files need the
        // option repeated.
        opt = sub->add_option(o.nome, v.listas[o.nome], o.descricao)->allow_extra_args(false);
        break;
      case OpcaoCli::Valor:
      case OpcaoCli::Obrigatoria:
        opt = sub->add_option(o.nome, v.textos[o.nome], o.descricao);
        if (o.tipo == OpcaoCli::Obrigatoria) opt->required();
        break;
    }
    if (o.verificar) {
      Verificacao f = o.verificar;
      // The CLI11 validator accepts an empty returned string and shows any other text as the
      // error.
      opt->check(CLI::Validator([f](std::string& s) { return f(s); }, "", o.nome));
    }
    v.opcoes[o.nome] = opt;
  }
  return sub;
}

// The arguments as the command reads them: positionals, then each option given.
Args Montar(const Comando& c, Valores& v) {
  // Positionals come first, then only the options the user actually gave, so defaults never reach
  // the command.
  Args a = v.posicionais;
  for (const auto& o : c.opcoes) {
    if (v.opcoes[o.nome]->count() == 0) continue;
    if (o.tipo == OpcaoCli::Marca) {
      a.push_back(o.nome);
    } else if (o.tipo == OpcaoCli::Repetivel) {
      // Each value gets its own name, so "--anexo a --anexo b" becomes
      // {"--anexo","a","--anexo","b"}.
      for (const auto& x : v.listas[o.nome]) a.insert(a.end(), {o.nome, x});
    } else {
      a.insert(a.end(), {o.nome, v.textos[o.nome]});
    }
  }
  return a;
}

// The parser's complaint in the tool's words.
std::string Mensagem(const CLI::ParseError& e, const CLI::App& app, const Comando* c) {
  const std::string w = e.what();
  const std::string esperados = c && !c->posicionais.empty() ? c->posicionais : "nenhum";
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    // Arguments left unparsed may sit on the main app or on a subcommand, so both are gathered
    // into the message.
    std::vector<std::string> resto = app.remaining();
    for (const auto* s : app.get_subcommands())
      for (const auto& r : s->remaining()) resto.push_back(r);
    std::string t;
    for (const auto& r : resto) t += (t.empty() ? "" : " ") + r;
    return "argumento ou opção não aceito: " + (t.empty() ? w : t) + " (argumentos: " + esperados + ")";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    // Relies on CLI11's "X is required" wording. A name starting with "-" is a missing option;
    // anything else means missing positionals.
    const auto fim = w.find(" is required");
    const std::string nome = fim == std::string::npos ? w : w.substr(0, fim);
    if (nome.rfind("-", 0) == 0) return "falta a opção " + nome;
    return "faltam argumentos: " + esperados;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    if (w.rfind("-", 0) == 0) return "falta o valor de " + w.substr(0, w.find(':'));
    return "número de argumentos errado; esperados: " + esperados;
  }
  return w;
}

}  // namespace

int ExecutarLinha(int argc, char** argv) {
  auto& comandos = Registrados();
  // Sorting by name orders the help and fixes the indexes that tie subs[i] and valores[i] to
  // comandos[i]. The vector must not change after this, since escolhido points into it.
  std::sort(comandos.begin(), comandos.end(), [](const Comando& a, const Comando& b) { return a.nome < b.nome; });

  CLI::App app("Ferramenta de manutenção do ZebNFe.", "zebnfe-cli");
  Rotular(app);
  app.set_help_flag("-h,--help", "mostra esta ajuda");
  // Zero subcommands are allowed so that --version and --help work alone.
  app.require_subcommand(0, 1);
  bool versao = false;
  app.add_flag("--version", versao, "mostra a versão");
  std::vector<std::unique_ptr<Valores>> valores;
  std::vector<CLI::App*> subs;
  for (const auto& c : comandos) {
    valores.push_back(std::make_unique<Valores>());
    subs.push_back(Definir(app, c, *valores.back()));
  }

  const Comando* escolhido = nullptr;
  // An unknown command is caught before parsing so that the full command list can be shown. The
  // check applies only when argv[1] is not an option.
  if (argc >= 2 && argv[1][0] != '-') {
    for (const auto& c : comandos)
      if (c.nome == argv[1]) escolhido = &c;
    if (!escolhido) {
      std::cerr << "Erro: comando desconhecido: " << argv[1] << "\n\n" << app.help();
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "Erro: " << Mensagem(e, app, escolhido) << "\n"
              << "Veja: zebnfe-cli " << (escolhido ? escolhido->nome + " " : std::string()) << "--help\n";
    return 2;
  }
  if (versao) {
    std::cout << "zebnfe-cli " << kVersao << "\n";
    return 0;
  }
  // Only the subcommand CLI11 marked as parsed runs. Its index matches its Valores through the
  // alignment made in the registration loop.
  for (size_t i = 0; i < comandos.size(); ++i) {
    if (!subs[i]->parsed()) continue;
    try {
      return comandos[i].executar(Montar(comandos[i], *valores[i]));
    } catch (const ErroUso& e) {
      std::cerr << "Erro: " << e.what() << "\nVeja: zebnfe-cli " << comandos[i].nome << " --help\n";
      return 2;
    } catch (const std::exception& e) {
      std::cerr << "Erro: " << e.what() << "\n";
      return 1;
    }
  }
  // No command was given and neither help nor version was asked, so the help is printed with exit
  // 2.
  std::cerr << app.help();
  return 2;
}

}  // namespace zeb::cli
