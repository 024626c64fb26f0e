-- ZebNFe: tabelas e funções do ERP que o monitor lê e grava (SQLite).
-- Cada tabela traz um comentário de uma linha com o seu papel. Nomes sem aspas: o monitor
-- escreve os comandos sem diferenciar maiúsculas. Para criar um banco vazio:
--   sqlite3 erp.db < data/erp-sqlite.sql

-- Fila de trabalho: o ERP pede envio, cancelamento, inutilização ou contingência de um documento por linha.
CREATE TABLE filanfe (
  numord BIGINT,
  tiponfe CHAR(1),
  filial VARCHAR(10),
  situacaonfe CHAR(1),
  sitanterior CHAR(1),
  dataprocessamentonfe DATETIME,
  datahoraenvio DATETIME,
  tempomedioestimado INTEGER
);

-- Fila de retorno lida pelo ERP: o código de resultado de cada documento (tipoes = tiponfe).
CREATE TABLE filaretornonfe (
  numord BIGINT,
  tipoes CHAR(1),
  situacaonfe CHAR(1)
);

-- Inconsistências registradas pelo monitor (código e descrição de cada falha).
CREATE TABLE inconsistencianfe (
  numord BIGINT,
  codmensagem VARCHAR(10),
  descricao VARCHAR(500),
  dataprocessamento DATETIME
);

-- Histórico de cada passo do monitor por documento.
CREATE TABLE historiconfe (
  dataprocessamento DATETIME,
  numord BIGINT,
  historico VARCHAR(255),
  usuario VARCHAR(30)
);

-- Complemento fiscal de cada nota de saída: resultado, chave de acesso, protocolos e recibos.
CREATE TABLE complementonfsaida (
  numord BIGINT PRIMARY KEY,
  situacaonfe CHAR(1),
  chavedeacessonfe VARCHAR(44),
  numeroprotocolo BIGINT,
  recibonfe BIGINT,
  lotenfe VARCHAR(20),
  dhprotocolo DATETIME,
  numeroprotocolocancelamento BIGINT,
  dhcancelamento DATETIME,
  numeroprotocoloinutilizacao BIGINT,
  dhinutilizacao DATETIME,
  recibodpec VARCHAR(20),
  dhrecibodpec DATETIME,
  flagemitcontingencia VARCHAR(1),
  justificativa VARCHAR(255),
  entradaautomatica INTEGER
);

-- Complemento fiscal de cada nota de entrada (tiponfe E); mesmas colunas da de saída.
CREATE TABLE complementonfentra (
  numord BIGINT PRIMARY KEY,
  situacaonfe CHAR(1),
  chavedeacessonfe VARCHAR(44),
  numeroprotocolo BIGINT,
  recibonfe BIGINT,
  lotenfe VARCHAR(20),
  dhprotocolo DATETIME,
  numeroprotocolocancelamento BIGINT,
  dhcancelamento DATETIME,
  numeroprotocoloinutilizacao BIGINT,
  dhinutilizacao DATETIME,
  recibodpec VARCHAR(20),
  dhrecibodpec DATETIME,
  flagemitcontingencia VARCHAR(1),
  justificativa VARCHAR(255),
  entradaautomatica INTEGER
);

-- Filiais bloqueadas: a fila de uma filial listada aqui não é processada.
CREATE TABLE statusfilanfe (
  filial VARCHAR(10),
  situacaofilanfe INTEGER
);

-- Modo de emissão por filial (rfilial = filialcad.oid; 1 = todas); vale a linha de maior item.
CREATE TABLE DadosModoEmissaoNFe (
  item INTEGER,
  rfilial BIGINT,
  rtipoemissao INTEGER,
  xjust VARCHAR(256),
  dhcont DATETIME
);

-- Cadastro de filiais do ERP (oid usado em DadosModoEmissaoNFe.rfilial).
CREATE TABLE filialcad (
  oid BIGINT,
  filial VARCHAR(10)
);

-- XML dos documentos autorizados e eventos, gravados quando pedido (SalvarXmlBd ou EMITIRGNRE = 1).
CREATE TABLE NOTA_ELETRONICA_XML (
  DATA DATETIME,
  NUMORD BIGINT,
  TIPO_OPERACAO INTEGER,
  TIPOXML INTEGER,
  CHAVE_SEF VARCHAR(60),
  NOME_ARQUIVO VARCHAR(500),
  ARQ_XML TEXT
);

-- Linha de monitoramento: o monitor põe CONTROLE = 1 a cada 50 s; quem vigia volta a 0. A linha é do ERP.
CREATE TABLE MONITORA_APLICATIVO (
  NOME_APLICATIVO VARCHAR(60),
  CONTROLE INTEGER
);

-- Pedidos de consulta de status do serviço da SEFAZ feitos pelo ERP e respondidos pelo monitor.
CREATE TABLE consultastatusservicosefaz (
  id INTEGER PRIMARY KEY,
  filial VARCHAR(10),
  uf CHAR(2),
  tipomudanca INTEGER,
  dataretorno DATETIME,
  codigoretorno VARCHAR(10),
  textoretorno VARCHAR(255)
);

-- Cartas de correção (CC-e) preparadas pelo ERP; o monitor registra protocolo, situação e envio por e-mail.
CREATE TABLE CARTACORRECAO (
  OID BIGINT PRIMARY KEY,
  CORRECAO VARCHAR(1000),
  CHAVENFE VARCHAR(44),
  TWNUMORDNFS BIGINT,
  NOME VARCHAR(60),
  PROTOCOLO VARCHAR(20),
  DATAPROTOCOLO DATETIME,
  RSITUACAO INTEGER,
  EMAIL INTEGER
);

-- Tabela genérica de registros do ERP por OID (toda carta tem a sua linha); o monitor grava ATUALIZADOEM, CODIGO (a sequência) e OBSERVACAO da carta.
CREATE TABLE ITEM (
  OID BIGINT PRIMARY KEY,
  ATUALIZADOEM DATETIME,
  CODIGO VARCHAR(15),
  OBSERVACAO VARCHAR(500)
);

-- Cabeçalho comercial das notas de saída (filial, cliente, pedido, tipo de operação).
CREATE TABLE nfsaidacad (
  numord BIGINT PRIMARY KEY,
  numnota BIGINT,
  filial VARCHAR(10),
  codclie BIGINT,
  numped BIGINT,
  tpo VARCHAR(20),
  modelonf VARCHAR(2)
);

-- Cabeçalho comercial das notas de entrada (filial, fornecedor, tipo de operação).
CREATE TABLE nfentracad (
  numord BIGINT PRIMARY KEY,
  numnota BIGINT,
  filial VARCHAR(10),
  codfor BIGINT,
  tpo VARCHAR(20),
  modelonf VARCHAR(2)
);

-- Meios de contato das pessoas do ERP (rtipo 32979 = e-mail; ritem = pessoa).
CREATE TABLE comunicacao (
  ritem BIGINT,
  rtipo INTEGER,
  valor VARCHAR(255)
);

-- Pessoas do ERP; identificador é o CNPJ ou CPF com pontuação.
CREATE TABLE pessoa (
  oid BIGINT PRIMARY KEY,
  identificador VARCHAR(20)
);

-- Pessoas que são filiais da própria empresa (seus e-mails não recebem cópia de transportadora).
CREATE TABLE filial_r (
  oid BIGINT PRIMARY KEY
);

-- Contatos de e-mail dos pedidos de cliente.
CREATE TABLE pediclicomplemento (
  numped BIGINT,
  email VARCHAR(255)
);

-- Tipos de operação do ERP.
CREATE TABLE tpo_r (
  oid BIGINT PRIMARY KEY,
  hierarquianumero VARCHAR(20)
);

-- Parâmetros de integração por tipo de operação (rtpointegracao 30413 = simples faturamento).
CREATE TABLE tpointerferencia (
  rtpo BIGINT,
  rtpointegracao INTEGER,
  valor VARCHAR(60)
);

-- Cabeçalho da NF-e: identificação, emitente, destinatário, totais e informações adicionais.
CREATE TABLE dadosnotanfe (
  numord BIGINT PRIMARY KEY,
  tpemis INTEGER,
  natop VARCHAR(60),
  nnf BIGINT,
  nnffinal BIGINT,
  nfsimplesfaturamento BIGINT,
  mod INTEGER,
  serie INTEGER,
  demi DATETIME,
  dsaient DATETIME,
  hsaient DATETIME,
  iddest INTEGER,
  indfinal INTEGER,
  indpres INTEGER,
  logodanfe VARCHAR(500),
  tpnf INTEGER,
  xjust VARCHAR(256),
  dhcont DATETIME,
  finnfe INTEGER,
  cuf INTEGER,
  dpreventrega DATETIME,
  cmunfg INTEGER,
  indintermed INTEGER,
  cnpjintermed VARCHAR(14),
  idcadinttran VARCHAR(60),
  vNFTot NUMERIC(15,4),
  cnpj VARCHAR(14),
  ie VARCHAR(14),
  im VARCHAR(15),
  cnae VARCHAR(7),
  xnome VARCHAR(60),
  xfan VARCHAR(60),
  iest VARCHAR(14),
  crt VARCHAR(1),
  fone VARCHAR(14),
  cep VARCHAR(8),
  xlgr VARCHAR(60),
  nro VARCHAR(60),
  xcpl VARCHAR(60),
  xbairro VARCHAR(60),
  cmun INTEGER,
  xmun VARCHAR(60),
  uf CHAR(2),
  cpais INTEGER,
  xpais VARCHAR(60),
  cnpjd VARCHAR(14),
  idestrangeiro VARCHAR(20),
  ied VARCHAR(14),
  xnomed VARCHAR(60),
  email VARCHAR(255),
  indiedest INTEGER,
  isuf VARCHAR(9),
  cepd VARCHAR(8),
  xlgrd VARCHAR(60),
  nrod VARCHAR(60),
  xcpld VARCHAR(60),
  xbairrod VARCHAR(60),
  cmund INTEGER,
  xmund VARCHAR(60),
  ufd CHAR(2),
  cpaisd INTEGER,
  xpaisd VARCHAR(60),
  foned VARCHAR(20),
  ufembarq CHAR(2),
  xlocembarq VARCHAR(60),
  vbc NUMERIC(15,4),
  vicms NUMERIC(15,4),
  vicmsdeson NUMERIC(15,4),
  vFCPUFDest NUMERIC(15,4),
  vICMSUFDest NUMERIC(15,4),
  vICMSUFRemet NUMERIC(15,4),
  vfcp NUMERIC(15,4),
  vbcst NUMERIC(15,4),
  vst NUMERIC(15,4),
  vfcpst NUMERIC(15,4),
  vfcpstret NUMERIC(15,4),
  vprod NUMERIC(15,4),
  vfrete NUMERIC(15,4),
  vseg NUMERIC(15,4),
  vdesc NUMERIC(15,4),
  vii NUMERIC(15,4),
  vipi NUMERIC(15,4),
  vipidevol NUMERIC(15,4),
  vpis NUMERIC(15,4),
  vcofins NUMERIC(15,4),
  voutro NUMERIC(15,4),
  vnf NUMERIC(15,4),
  qbcmonoret NUMERIC(15,4),
  vicmsmonoret NUMERIC(15,4),
  vbcirrf NUMERIC(15,4),
  virrf NUMERIC(15,4),
  vretpis NUMERIC(15,4),
  vretcofins NUMERIC(15,4),
  vretcsll NUMERIC(15,4),
  infcpl TEXT,
  infcpl_xml TEXT,
  infadfisco TEXT,
  femail INTEGER,
  justificativainutilizacao VARCHAR(255),
  EMITIRGNRE INTEGER
);

-- Grupos da reforma tributária (IBS/CBS/IS) do cabeçalho: totais e compras governamentais.
CREATE TABLE dadosnotatributos (
  numord BIGINT PRIMARY KEY,
  cMunFGIBS INTEGER,
  tpNFCredito VARCHAR(2),
  tpNFDebito VARCHAR(2),
  tpEnteGov INTEGER,
  pRedutor NUMERIC(15,4),
  tpOperGov INTEGER,
  vIS NUMERIC(15,4),
  vBCIBSCBS NUMERIC(15,4),
  vIBS NUMERIC(15,4),
  vDifUF NUMERIC(15,4),
  vIBSUF NUMERIC(15,4),
  vDifMun NUMERIC(15,4),
  vIBSMun NUMERIC(15,4),
  vDifCBS NUMERIC(15,4),
  vCBS NUMERIC(15,4),
  vIBSMono NUMERIC(15,4),
  vCBSMono NUMERIC(15,4),
  vIBSMonoRet NUMERIC(15,4),
  vCBSMonoRet NUMERIC(15,4),
  vIBSEstCred NUMERIC(15,4),
  vCBSEstCred NUMERIC(15,4)
);

-- Itens da NF-e: produto, combustível, importação e os tributos ICMS, IPI, II, PIS, COFINS e ICMS do destino.
CREATE TABLE dadositemnfe (
  numord BIGINT,
  nitem INTEGER,
  cprod VARCHAR(60),
  cean VARCHAR(14),
  ceantrib VARCHAR(14),
  xprod VARCHAR(120),
  NCM VARCHAR(8),
  CEST VARCHAR(7),
  cfop VARCHAR(4),
  ucom VARCHAR(6),
  utrib VARCHAR(6),
  qcom NUMERIC(15,4),
  vprod NUMERIC(15,4),
  qtrib NUMERIC(15,4),
  vfrete NUMERIC(15,4),
  vseg NUMERIC(15,4),
  vdesc NUMERIC(15,4),
  voutro NUMERIC(15,4),
  vuncom NUMERIC(21,10),
  vuntrib NUMERIC(21,10),
  indescala VARCHAR(1),
  cnpjfab VARCHAR(14),
  cbenef VARCHAR(10),
  nfci VARCHAR(36),
  xped VARCHAR(15),
  nitemped VARCHAR(6),
  xnemp VARCHAR(22),
  infadprod VARCHAR(500),
  cprodanp BIGINT,
  descanp VARCHAR(95),
  ufcons CHAR(2),
  pGLP NUMERIC(15,4),
  pGNN NUMERIC(15,4),
  pGNI NUMERIC(15,4),
  vPart NUMERIC(15,4),
  ndi VARCHAR(15),
  ddi DATETIME,
  xlocdesemb VARCHAR(60),
  ufdesemb CHAR(2),
  ddesemb DATETIME,
  cexportador VARCHAR(60),
  tpViaTransp INTEGER,
  vAFRMM NUMERIC(15,4),
  nadicao INTEGER,
  nseqadic INTEGER,
  cfabricante VARCHAR(60),
  vdescdi NUMERIC(15,4),
  pdevol NUMERIC(15,4),
  vipidevol NUMERIC(15,4),
  CST INTEGER,
  CSOSN INTEGER,
  orig VARCHAR(1),
  modbc VARCHAR(1),
  predbc NUMERIC(15,4),
  vbc NUMERIC(15,4),
  picms NUMERIC(15,4),
  vicms NUMERIC(15,4),
  modbcst INTEGER,
  pmvast NUMERIC(15,4),
  predbcst NUMERIC(15,4),
  vbcst NUMERIC(15,4),
  picmsst NUMERIC(15,4),
  vicmsst NUMERIC(15,4),
  vBCFCP NUMERIC(15,4),
  pFCP NUMERIC(15,4),
  vFCP NUMERIC(15,4),
  vBCFCPST NUMERIC(15,4),
  pFCPST NUMERIC(15,4),
  vFCPST NUMERIC(15,4),
  vBCFCPSTRet NUMERIC(15,4),
  pFCPSTRet NUMERIC(15,4),
  vFCPSTRet NUMERIC(15,4),
  vicmsdeson NUMERIC(15,4),
  motdesicms VARCHAR(2),
  inddeduzdeson VARCHAR(1),
  vbcstret NUMERIC(15,4),
  vicmsstret NUMERIC(15,4),
  pst NUMERIC(15,4),
  predbcefet NUMERIC(15,4),
  vbcefet NUMERIC(15,4),
  picmsefet NUMERIC(15,4),
  vicmsefet NUMERIC(15,4),
  vicmssubstituto NUMERIC(15,4),
  vbcdif NUMERIC(15,4),
  picmsdif NUMERIC(15,4),
  vicmsop NUMERIC(15,4),
  vicmsdif NUMERIC(15,4),
  pdif NUMERIC(15,4),
  qbcmonoret NUMERIC(15,4),
  adremicmsret NUMERIC(15,4),
  vicmsmonoret NUMERIC(15,4),
  pcredsn NUMERIC(15,4),
  vcredicmssn NUMERIC(15,4),
  cstipi VARCHAR(2),
  cenqipi VARCHAR(3),
  vbcipi NUMERIC(15,4),
  pipi NUMERIC(15,4),
  vipi NUMERIC(15,4),
  cstpis VARCHAR(2),
  vbcpis NUMERIC(15,4),
  ppis NUMERIC(15,4),
  vpis NUMERIC(15,4),
  cstcofins VARCHAR(2),
  vbcofins NUMERIC(15,4),
  pcofins NUMERIC(15,4),
  vcofins NUMERIC(15,4),
  vBCUFDest NUMERIC(15,4),
  pFCPUFDest NUMERIC(15,4),
  pICMSUFDest NUMERIC(15,4),
  pICMSInter NUMERIC(15,4),
  pICMSInterPart NUMERIC(15,4),
  vFCPUFDest NUMERIC(15,4),
  vICMSUFDest NUMERIC(15,4),
  vICMSUFRemet NUMERIC(15,4),
  vbcfcpufdest NUMERIC(15,4),
  vbcimp NUMERIC(15,4),
  vdespadu NUMERIC(15,4),
  vii NUMERIC(15,4),
  viof NUMERIC(15,4)
);

-- Lotes (rastro) e medicamentos dos itens (ritem = dadositemnfe.nitem).
CREATE TABLE dadoslotenfe (
  numord BIGINT,
  ritem INTEGER,
  nlote VARCHAR(20),
  qlote NUMERIC(15,4),
  dfab DATETIME,
  dval DATETIME,
  cprodanvisa VARCHAR(13),
  vpmc NUMERIC(15,4)
);

-- Tributos da reforma (IS, IBS, CBS) e documento referenciado de cada item.
CREATE TABLE dadositemtributos (
  numord BIGINT,
  nitem INTEGER,
  vItem NUMERIC(15,4),
  chaveAcessoRef VARCHAR(44),
  nItemRef INTEGER,
  CSTIS VARCHAR(3),
  cClassTribIS VARCHAR(6),
  vBCIS NUMERIC(15,4),
  pIS NUMERIC(15,4),
  vIS NUMERIC(15,4),
  CSTCBSIBS VARCHAR(3),
  cClassTribCBSIBS VARCHAR(6),
  vBCCBSIBS NUMERIC(15,4),
  vIBS NUMERIC(15,4),
  pIBSUF NUMERIC(15,4),
  vIBSUF NUMERIC(15,4),
  pDifUF NUMERIC(15,4),
  vDifUF NUMERIC(15,4),
  pRedAliqUF NUMERIC(15,4),
  pAliqEfetUF NUMERIC(15,4),
  pIBSMun NUMERIC(15,4),
  vIBSMun NUMERIC(15,4),
  pDifMun NUMERIC(15,4),
  vDifMun NUMERIC(15,4),
  pRedAliqMun NUMERIC(15,4),
  pAliqEfetMun NUMERIC(15,4),
  pCBS NUMERIC(15,4),
  vCBS NUMERIC(15,4),
  pDifCBS NUMERIC(15,4),
  vDifCBS NUMERIC(15,4),
  pRedAliqCBS NUMERIC(15,4),
  pAliqEfetCBS NUMERIC(15,4),
  CSTReg VARCHAR(3),
  cClassTribReg VARCHAR(6),
  pAliqEfetRegIBSUF NUMERIC(15,4),
  vTribRegIBSUF NUMERIC(15,4),
  pAliqEfetRegIBSMun NUMERIC(15,4),
  vTribRegIBSMun NUMERIC(15,4),
  pAliqEfetRegCBS NUMERIC(15,4),
  vTribRegCBS NUMERIC(15,4),
  pAliqIBSUFgov NUMERIC(15,4),
  vTribIBSUFgov NUMERIC(15,4),
  pAliqIBSMungov NUMERIC(15,4),
  vTribIBSMungov NUMERIC(15,4),
  pAliqCBSgov NUMERIC(15,4),
  vTribCBSgov NUMERIC(15,4),
  qBCMono NUMERIC(15,4),
  adRemIBS NUMERIC(15,4),
  adRemCBS NUMERIC(15,4),
  vIBSMono NUMERIC(15,4),
  vCBSMono NUMERIC(15,4),
  qBCMonoRetIBSCBS NUMERIC(15,4),
  adRemIBSRet NUMERIC(15,4),
  vIBSMonoRet NUMERIC(15,4),
  adRemCBSRet NUMERIC(15,4),
  vCBSMonoRet NUMERIC(15,4),
  pDifIBSMono NUMERIC(15,4),
  vIBSMonoDif NUMERIC(15,4),
  pDifCBSMono NUMERIC(15,4),
  vCBSMonoDif NUMERIC(15,4),
  vTotIBSMonoItem NUMERIC(15,4),
  vTotCBSMonoItem NUMERIC(15,4),
  vIBSEstCred NUMERIC(15,4),
  vCBSEstCred NUMERIC(15,4)
);

-- Locais de entrega (tipolocal E) e de retirada (R).
CREATE TABLE dadoslocalnfe (
  numord BIGINT,
  tipolocal CHAR(1),
  cnpj VARCHAR(14),
  xnome VARCHAR(60),
  email VARCHAR(255),
  ie VARCHAR(14),
  xlgr VARCHAR(60),
  nro VARCHAR(60),
  xcpl VARCHAR(60),
  xbairro VARCHAR(60),
  cmun INTEGER,
  xmun VARCHAR(60),
  uf CHAR(2),
  cep VARCHAR(8),
  cpais VARCHAR(4),
  xpais VARCHAR(60),
  fone VARCHAR(14)
);

-- Documentos referenciados (NF-e, CT-e, cupom, nota de produtor, pagamento antecipado).
CREATE TABLE referencianfcomplementar (
  numordnfcomplementar BIGINT,
  numordnfsaida BIGINT,
  numordnfentra BIGINT,
  chavedeacessonfe VARCHAR(44),
  RefNfe VARCHAR(10),
  nECF VARCHAR(3),
  nCOO VARCHAR(6),
  cUF VARCHAR(2),
  AAMM VARCHAR(4),
  CNPJ VARCHAR(14),
  IE VARCHAR(14),
  Serie VARCHAR(3),
  nNF VARCHAR(9),
  ModECF VARCHAR(2)
);

-- Transporte: modalidade do frete, transportadora, veículo e volumes (uma linha por volume).
CREATE TABLE dadostransportenfe (
  numord BIGINT,
  modFrete VARCHAR(1),
  cnpj VARCHAR(14),
  cpf VARCHAR(11),
  xnome VARCHAR(60),
  ie VARCHAR(14),
  xender VARCHAR(60),
  xmun VARCHAR(60),
  uf CHAR(2),
  placa VARCHAR(8),
  ufplaca CHAR(2),
  rntc VARCHAR(20),
  nVol VARCHAR(60),
  marca VARCHAR(60),
  esp VARCHAR(60),
  qVol INTEGER,
  pesol NUMERIC(21,10),
  pesob NUMERIC(15,4),
  nlacre VARCHAR(60)
);

-- Formas de pagamento da nota.
CREATE TABLE dadospagamentonfe (
  numord BIGINT,
  tpag VARCHAR(2),
  vPag NUMERIC(15,4),
  xpag VARCHAR(60),
  tpintegra INTEGER,
  cnpj VARCHAR(14),
  tband VARCHAR(2),
  caut VARCHAR(128),
  indpag VARCHAR(1),
  dpag DATETIME,
  idtermpag VARCHAR(40),
  cnpjreceb VARCHAR(14)
);

-- Duplicatas da fatura; bloqueiaimpfatdup = 1 deixa a linha fora da nota.
CREATE TABLE dadoscobrancanfe (
  numord BIGINT,
  ndup VARCHAR(60),
  dvenc DATETIME,
  vliq NUMERIC(15,4),
  bloqueiaimpfatdup INTEGER
);

-- Observações do contribuinte (obsCont) da nota.
CREATE TABLE dadosobservacao (
  numord BIGINT,
  xcampo VARCHAR(20),
  xtexto VARCHAR(60)
);

-- CNPJ/CPF autorizados a obter o XML da nota (autXML).
CREATE TABLE dadosautorizacaoxml (
  numord BIGINT,
  cpf_cnpj VARCHAR(14)
);

-- Leitura das cartas de correção pelo monitor: a carta com o código (sequência) da sua linha em ITEM.
CREATE VIEW CARTACORRECAO_R AS SELECT C.OID, I.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, C.PROTOCOLO, C.DATAPROTOCOLO, C.RSITUACAO, C.EMAIL FROM CARTACORRECAO C LEFT JOIN ITEM I ON I.OID = C.OID;

CREATE INDEX filanfe_situacao ON filanfe (situacaonfe, dataprocessamentonfe);
CREATE INDEX filanfe_numord ON filanfe (numord);
CREATE INDEX filaretornonfe_numord ON filaretornonfe (numord, tipoes);
CREATE INDEX historiconfe_numord ON historiconfe (numord);
CREATE INDEX inconsistencianfe_numord ON inconsistencianfe (numord);
CREATE INDEX dadositemnfe_numord ON dadositemnfe (numord, nitem);
CREATE INDEX dadosnotanfe_femail ON dadosnotanfe (femail);
CREATE INDEX comunicacao_ritem ON comunicacao (ritem);
CREATE INDEX cartacorrecao_numord ON CARTACORRECAO (TWNUMORDNFS);
-- Each document is read by numord from these tables; without an index every document
-- would scan them whole, so the cost per document would grow with the ERP's history.
CREATE INDEX dadositemtributos_numord ON dadositemtributos (numord, nitem);
CREATE INDEX dadoslotenfe_numord ON dadoslotenfe (numord, ritem);
CREATE INDEX dadoslocalnfe_numord ON dadoslocalnfe (numord);
CREATE INDEX dadostransportenfe_numord ON dadostransportenfe (numord);
CREATE INDEX dadospagamentonfe_numord ON dadospagamentonfe (numord);
CREATE INDEX dadoscobrancanfe_numord ON dadoscobrancanfe (numord);
CREATE INDEX dadosobservacao_numord ON dadosobservacao (numord);
CREATE INDEX dadosautorizacaoxml_numord ON dadosautorizacaoxml (numord);
CREATE INDEX referencianfcomplementar_numord ON referencianfcomplementar (numordnfcomplementar);
CREATE INDEX referencianfcomplementar_saida ON referencianfcomplementar (numordnfsaida);
CREATE INDEX nota_eletronica_xml_numord ON NOTA_ELETRONICA_XML (NUMORD);
CREATE INDEX pediclicomplemento_numped ON pediclicomplemento (numped);

-- Regras do ERP chamadas antes do envio. O SQLite não guarda funções no banco: cada regra é
-- uma visão com o nome da função e as colunas numord e retorno. Uma linha com retorno 0
-- recusa a nota; sem linha, ou com outro valor, a nota é aceita. Estas versões aceitam tudo;
-- o ERP as substitui pelas suas regras (DROP VIEW + CREATE VIEW).
CREATE VIEW fValidaRegimeEspecial AS SELECT numord, 1 AS retorno FROM dadosnotanfe;
CREATE VIEW fValidaDevolucaoDeVenda AS SELECT numord, 1 AS retorno FROM dadosnotanfe;
