#pragma once

#include "data/db/Records.h"

#include <QJsonObject>

class ItemTabela;
struct CancelamentoResult;
struct CertificadoInfo;
struct CnpjWsData;
struct EmissaoOutput;
struct ExportacaoResult;
struct ExportacaoResumo;
struct IssRetentionPreview;
struct NfseValoresIss;
struct NotaComTomador;
struct NotaDetalhe;
struct PrestadorXml;

// Records and results as JSON objects with their own field names: optional
// members null when absent, instants in ISO 8601 with the local offset.
namespace JsonRecords {
QJsonObject of(const Empresa& e);
QJsonObject of(const Tomadore& t);
QJsonObject of(const Servico& s);
QJsonObject of(const LogEntry& l);
QJsonObject of(const Nota& n);
QJsonObject of(const NotaComTomador& n);
QJsonObject of(const NotaDetalhe& n);
QJsonObject of(const CertificadoMetaData& c);
QJsonObject of(const CertificadoInfo& c);
QJsonObject of(const ExportacaoResumo& r);
QJsonObject of(const ExportacaoResult& r);
QJsonObject of(const EmissaoOutput& o);
QJsonObject of(const CancelamentoResult& r);
QJsonObject of(const NfseValoresIss& v);
QJsonObject of(const PrestadorXml& p);
QJsonObject of(const CnpjWsData& d);
QJsonObject of(const ItemTabela& i);
QJsonObject of(const IssRetentionPreview& p);
} // namespace JsonRecords
