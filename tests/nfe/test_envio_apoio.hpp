#pragma once
// Shared by the authorization, event and voiding tests: an engine pointed at the SEFAZ
// simulator (its client certificate signs and authenticates), a small NF-e of the
// simulator's company built with the model and the writer, and the waits counted
// instead of slept.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "nfe/motor/motor.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/support/processo.hpp"
#include "tests/support/nfe_exemplos.hpp"
#include "tests/support/simulador.hpp"

namespace teste {

struct MotorNoSimulador {
  explicit MotorNoSimulador(const Simulador& sim) {
    auto& c = motor.Configuracoes();
    c.Geral.DefinirSSLLib(zeb::nfe::TSSLLib::libOpenSSL);
    c.PathSchemas = PastaSchemasOficiais();
    c.WebServices.ArquivoServicos = sim.Tabela();
    c.WebServices.ArquivoCA = sim.CA();
    c.WebServices.UF = "SP";
    c.WebServices.Ambiente = zeb::nfe::TTipoAmbiente::taHomologacao;
    c.Certificados.ArquivoPFX = sim.PFX();
    c.Certificados.Senha = sim.Senha();
    c.Arquivos.Salvar = true;
    c.Arquivos.SalvarEvento = true;
    c.Arquivos.SepararPorMes = true;
    c.Arquivos.PathSalvar = dir.Caminho("docs");
    c.Arquivos.PathNFe = dir.Caminho("nfe");
    c.Arquivos.PathEvento = dir.Caminho("eventos");
    c.Arquivos.PathInu = dir.Caminho("inu");
    motor.AplicarConfiguracoes();
    motor.WebServices.Retorno.Aguardar = [this](int ms) { esperas.push_back(ms); };
    motor.MotorWS().OnGerarLog = [this](const std::string& t) {
      if (t.rfind("Inicio ", 0) == 0) inicios.push_back(t.substr(7));
      return true;
    };
  }

  long Trocas(const std::string& classe) const {
    long n = 0;
    for (const auto& c : inicios) n += c == classe;
    return n;
  }

  // A signed, valid NF-e of the simulator's company, number `nNF`, saved to a file
  // first as the dispatcher does.
  zeb::nfe::NotaFiscal& NovaNFe(int nNF) {
    auto& n = motor.NotasFiscais.Add();
    PreencherEmitente(n.NFe, TCRT::crtRegimeNormal);
    n.NFe.Emit.CNPJCPF = kCnpjSimulador;
    n.NFe.Dest.CNPJCPF = "98765432000198";
    n.NFe.Dest.xNome = "Cliente SA";
    n.NFe.Dest.indIEDest = TindIEDest::inNaoContribuinte;
    auto& d = NovoItem(n.NFe);
    d.Imposto.ICMS.CST = TCSTIcms::cst40;
    Totais(n.NFe);
    Pagamento(n.NFe, TFormaPagamento::fpDinheiro, n.NFe.Total.ICMSTot.vNF);
    n.NFe.Ide.nNF = nNF;
    n.NFe.Ide.cNF = 10000000 + nNF;
    n.NFe.Ide.dEmi = zeb::nfe::DataHora::Agora();
    n.NFe.Ide.tpAmb = motor.Configuracoes().WebServices.Ambiente;
    n.GerarXML();
    motor.Assinar();
    motor.Validar();
    size_t i = motor.NotasFiscais.Count() - 1;
    motor.NotasFiscais.GravarXML(i, dir.Caminho("antes-" + std::to_string(nNF) + ".xml"));
    return n;
  }

  std::string MesAtual() const {
    auto d = zeb::nfe::DataHora::Agora();
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d", d.ano, d.mes);
    return b;
  }

  PastaTemp dir;
  zeb::nfe::TMotorNFe motor;
  std::vector<int> esperas;
  std::vector<std::string> inicios;
};

inline std::string Schema(const std::string& nome) { return PastaSchemasOficiais() + "/" + nome; }

}  // namespace teste
