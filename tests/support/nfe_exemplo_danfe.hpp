/*
 * Fills a TNFe in place with one fixed authorized sale: identity, emitter, recipient, `itens`
 * generated items, ICMS totals, carrier, one volume, one duplicate, one payment, the access key
 * and the authorization protocol. Each item amount is rounded to cents and added to a running
 * total, which then supplies vProd, vBC, vNF, the duplicate and the payment. ChaveExemplo reads
 * the key back from the Id that PreencherNFeExemplo writes, so it needs that call first.
 */
#pragma once
// A filled NF-e for DANFE tests and benchmarks: an authorized sale with `itens` items.
#include <cmath>
#include <string>

#include "nfe/modelo/chave.hpp"
#include "nfe/modelo/nfe_classes.hpp"

namespace teste {

inline void PreencherNFeExemplo(zeb::nfe::TNFe& n, int itens = 1) {
  using namespace zeb::nfe;
  n.Ide.cUF = 35;
  n.Ide.cNF = 12345678;
  n.Ide.natOp = "VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS";
  n.Ide.modelo = 55;
  n.Ide.serie = 1;
  n.Ide.nNF = 4321;
  n.Ide.dEmi = DataHora(2024, 3, 15, 10, 30, 0);
  n.Ide.dSaiEnt = DataHora(2024, 3, 15, 11, 0, 0);
  n.Ide.tpNF = TTipoNFe::tnSaida;
  n.Ide.tpEmis = TTipoEmissao::teNormal;
  n.Ide.tpAmb = TTipoAmbiente::taProducao;
  n.Emit.CNPJCPF = "12345678000195";
  n.Emit.xNome = "ZEBRA DISTRIBUIDORA DE PECAS E FERRAMENTAS LTDA";
  n.Emit.xFant = "ZEBRA PECAS";
  n.Emit.EnderEmit.xLgr = "AVENIDA PAULISTA";
  n.Emit.EnderEmit.nro = "1000";
  n.Emit.EnderEmit.xCpl = "CONJ 12";
  n.Emit.EnderEmit.xBairro = "BELA VISTA";
  n.Emit.EnderEmit.xMun = "SAO PAULO";
  n.Emit.EnderEmit.UF = "SP";
  n.Emit.EnderEmit.CEP = 1310100;
  n.Emit.EnderEmit.fone = "1132345678";
  n.Emit.IE = "111222333444";
  n.Dest.CNPJCPF = "98765432000198";
  n.Dest.xNome = "CLIENTE EXEMPLO COMERCIO DE MAQUINAS LTDA";
  n.Dest.EnderDest.xLgr = "RUA DAS FLORES";
  n.Dest.EnderDest.nro = "55";
  n.Dest.EnderDest.xBairro = "CENTRO";
  n.Dest.EnderDest.xMun = "CAMPINAS";
  n.Dest.EnderDest.UF = "SP";
  n.Dest.EnderDest.CEP = 13010001;
  n.Dest.EnderDest.fone = "19987654321";
  n.Dest.IE = "244555666777";
  Fixed4 total;
  // When itens is zero or less, no items are added and every total takes the untouched starting
  // value of total.
  for (int i = 1; i <= itens; ++i) {
    auto& d = n.Det.New();
    d.Prod.nItem = i;
    d.Prod.cProd = "PRD" + std::to_string(1000 + i);
    d.Prod.cEAN = "SEM GTIN";
    // The size cycles through M6 to M15: i = 1 gives M7, i = 10 gives M6.
    d.Prod.xProd = "PARAFUSO SEXTAVADO ACO INOX M" + std::to_string(6 + i % 10) + " X 40MM ROSCA TOTAL";
    if (i % 7 == 0) d.infAdProd = "Lote " + std::to_string(100 + i) + " fabricado em 02/2024";
    d.Prod.NCM = "73181500";
    d.Prod.CFOP = "5102";
    d.Prod.uCom = "CX";
    // DeBruto takes the raw integer with four decimal places: i = 1 gives 35000, that is 3.5
    // boxes.
    d.Prod.qCom = Fixed4::DeBruto(25000 + i * 10000);  // 2,5 + i
    d.Prod.vUnCom = 12.3456;
    d.Prod.uTrib = "UN";
    // qTrib is qCom times 100 while vUnTrib is vUnCom divided by 100, so both unit pairs give the
    // same value.
    d.Prod.qTrib = Fixed4::DeBruto((25000 + i * 10000) * 100);
    d.Prod.vUnTrib = 0.123456;
    // Rounded to cents: for i = 1, 3.5 × 12.3456 = 43.2096; × 100 = 4320.96; rounded to 4321,
    // giving 43.21.
    d.Prod.vProd = Fixed4(std::round(d.Prod.qCom.ToDouble() * 12.3456 * 100) / 100);
    d.Prod.vDesc = i % 3 == 0 ? Fixed4(1.5) : Fixed4();
    d.Imposto.ICMS.orig = TOrigemMercadoria::oeNacional;
    d.Imposto.ICMS.CST = StrTo<TCSTIcms>("00");
    d.Imposto.ICMS.vBC = d.Prod.vProd;
    d.Imposto.ICMS.pICMS = Fixed4(18);
    // 18% of the rounded vProd, also to cents: 43.21 × 18 = 777.78, rounded to 778, giving 7.78.
    d.Imposto.ICMS.vICMS = Fixed4(std::round(d.Prod.vProd.ToDouble() * 18) / 100);
    // Only vProd is summed; the 1.50 discount on every third item does not reduce total.
    total += d.Prod.vProd;
  }
  auto& t = n.Total.ICMSTot;
  t.vProd = total;
  t.vBC = total;
  // Taken from the summed total rather than by adding each item's vICMS, so with many items the
  // two can differ by rounding.
  t.vICMS = Fixed4(std::round(total.ToDouble() * 18) / 100);
  t.vNF = total;
  t.vTotTrib = Fixed4(std::round(total.ToDouble() * 30) / 100);
  n.Transp.modFrete = TModalidadeFrete::mfContaDestinatario;
  n.Transp.Transporta.CNPJCPF = "11222333000181";
  n.Transp.Transporta.xNome = "TRANSPORTES RAPIDOS LTDA";
  n.Transp.Transporta.xEnder = "RODOVIA ANHANGUERA KM 100";
  n.Transp.Transporta.xMun = "JUNDIAI";
  n.Transp.Transporta.UF = "SP";
  n.Transp.veicTransp.placa = "ABC1D23";
  n.Transp.veicTransp.UF = "SP";
  auto& v = n.Transp.Vol.New();
  v.qVol = 3;
  v.esp = "CAIXA";
  v.marca = "ZEBRA";
  v.pesoB = Fixed4(30);
  v.pesoL = Fixed4(28.5);
  auto& dup = n.Cobr.Dup.New();
  dup.nDup = "001";
  dup.dVenc = DataHora(2024, 4, 15);
  dup.vDup = total;
  auto& p = n.pag.New();
  p.tPag = TFormaPagamento::fpBoletoBancario;
  p.vPag = total;
  n.InfAdic.infCpl = "Pedido 98765. Documento emitido por ME ou EPP optante pelo Simples Nacional.";
  std::string chave = ComporChaveAcesso(n.Ide.cUF, n.Ide.dEmi, n.Emit.CNPJCPF, n.Ide.modelo, n.Ide.serie, n.Ide.nNF,
                                        1, n.Ide.cNF);
  // The Id is the key behind a three-letter prefix; ChaveExemplo strips exactly those three
  // characters.
  n.infNFe.Id = "NFe" + chave;
  n.procNFe.cStat = 100;
  n.procNFe.xMotivo = "Autorizado o uso da NF-e";
  n.procNFe.nProt = "135240000012345";
  n.procNFe.chNFe = chave;
  n.procNFe.dhRecbto = DataHora(2024, 3, 15, 10, 31, 5);
}

// substr(3) throws std::out_of_range when Id is shorter than three characters.
inline std::string ChaveExemplo(const zeb::nfe::TNFe& n) { return n.infNFe.Id.substr(3); }

}  // namespace teste
