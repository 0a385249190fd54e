#!/usr/bin/env python3
"""Turns the official IBS/CBS correlation table (Anexo VIII of the national
NFS-e: service-list item x NBS -> cIndOp x cClassTrib) into the C++ table the
DPS builder carries.

    python3 tools/ibscbs-table/gerar_tabela.py [CSV] [OUTPUT_DIR]

CSV is the "one row per (item, NBS), first pair of the sheet" extract of the
workbook (columns item, nbs, cIndOp, cClassTrib, cst, n_alternatives); it
defaults to ../shared/reference/ibscbs/derived/anexo_viii_v1.01.00_item_nbs_first.csv
beside the repository. OUTPUT_DIR defaults to src/services/fiscal/generated.

The workbook's version, address and digest are taken from the command line
(--versao, --url, --sha256-planilha) so that a newer official version is a data
change: extract its CSV the same way, run this script with the new values and
commit the regenerated file. The output is deterministic (rows in sheet order).
"""

import argparse
import csv
import hashlib
import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
CSV_PADRAO = REPO.parent / "shared/reference/ibscbs/derived/anexo_viii_v1.01.00_item_nbs_first.csv"
SAIDA_PADRAO = REPO / "src/services/fiscal/generated"

VERSAO_PADRAO = "1.01.00"
PLANILHA_PADRAO = "AnexoVIII-CorrelacaoItemNBSIndOpCClassTrib_IBSCBS_V1.01.00.xlsx"
URL_PADRAO = ("https://www.gov.br/nfse/pt-br/biblioteca/documentacao-tecnica/rtc/"
              "anexoviii-correlacaoitemnbsindopcclasstrib_ibscbs_v1-01-00.xlsx")
SHA256_PADRAO = "a21be0e86b7ae2c0c1cfec4ef0d398b96520345790b50f79e4c5b7d1dfe32fb3"

ITEM = re.compile(r"^\d{2}\.\d{2}(\.\d{2})?$")
NBS = re.compile(r"^\d{9}$")
CODIGO6 = re.compile(r"^\d{6}$")


def falhar(mensagem):
    sys.exit(f"gerar_tabela: {mensagem}")


def ler_linhas(caminho):
    linhas = []
    vistas = set()
    with open(caminho, newline="", encoding="utf-8") as f:
        leitor = csv.DictReader(f)
        faltando = {"item", "nbs", "cIndOp", "cClassTrib", "cst"} - set(leitor.fieldnames or [])
        if faltando:
            falhar(f"{caminho}: missing columns {sorted(faltando)}")
        for numero, linha in enumerate(leitor, start=2):
            item, nbs = linha["item"].strip(), linha["nbs"].strip()
            ind_op, class_trib, cst = linha["cIndOp"].strip(), linha["cClassTrib"].strip(), linha["cst"].strip()
            if not ITEM.match(item) or not NBS.match(nbs):
                falhar(f"{caminho}:{numero}: bad item/NBS {item!r} {nbs!r}")
            if not CODIGO6.match(ind_op) or not CODIGO6.match(class_trib):
                falhar(f"{caminho}:{numero}: bad cIndOp/cClassTrib {ind_op!r} {class_trib!r}")
            if cst != class_trib[:3]:
                falhar(f"{caminho}:{numero}: CST {cst!r} is not the start of cClassTrib {class_trib!r}")
            chave = f"{item}|{nbs}"
            if chave in vistas:
                falhar(f"{caminho}:{numero}: key {chave} appears twice")
            vistas.add(chave)
            linhas.append((chave, f"{ind_op}|{class_trib}"))
    if not linhas:
        falhar(f"{caminho}: no rows")
    return linhas


def escrever(saida, linhas, args, sha256_csv):
    saida.mkdir(parents=True, exist_ok=True)
    cabecalho = f"""// GENERATED FILE - do not edit; regenerate with tools/ibscbs-table/gerar_tabela.py.
//
// IBS/CBS classification by service-list item and NBS code (cIndOp, cClassTrib).
// Official source: Anexo VIII of the national NFS-e, "Correlação Item LC 116 x NBS x
// cIndOp x cClassTrib (IBS/CBS)", version {args.versao}
//   workbook {args.planilha}
//   {args.url}
//   sha256 {args.sha256_planilha}
// Extract: {args.csv.name}
//   sha256 {sha256_csv}
//   one row per (item, NBS), the first pair the sheet lists for it; {len(linhas)} keys.
"""
    (saida / "TabelaIbsCbsDados.h").write_text(
        cabecalho
        + """
#pragma once

#include <cstddef>

namespace TabelaIbsCbsDados {

struct Linha
{
    const char* chave; // "01.01|115021000": item, "|", 9-digit NBS
    const char* valor; // "100301|000001": cIndOp, "|", cClassTrib
};

extern const Linha kLinhas[];
extern const std::size_t kQuantidade;
// Version of the official table and a one-line description of its source.
extern const char kVersao[];
extern const char kFonte[];

} // namespace TabelaIbsCbsDados
""",
        encoding="utf-8",
    )
    corpo = "".join(f'    {{"{chave}", "{valor}"}},\n' for chave, valor in linhas)
    fonte = f"Anexo VIII NFS-e (IBS/CBS) v{args.versao}, {args.planilha}, sha256 {args.sha256_planilha}"
    (saida / "TabelaIbsCbsDados.cpp").write_text(
        cabecalho
        + f"""
#include "services/fiscal/generated/TabelaIbsCbsDados.h"

namespace TabelaIbsCbsDados {{

const Linha kLinhas[] = {{
{corpo}}};

const std::size_t kQuantidade = sizeof kLinhas / sizeof kLinhas[0];
const char kVersao[] = "{args.versao}";
const char kFonte[] = "{fonte}";

}} // namespace TabelaIbsCbsDados
""",
        encoding="utf-8",
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("csv", nargs="?", type=Path, default=CSV_PADRAO)
    parser.add_argument("saida", nargs="?", type=Path, default=SAIDA_PADRAO)
    parser.add_argument("--versao", default=VERSAO_PADRAO)
    parser.add_argument("--planilha", default=PLANILHA_PADRAO)
    parser.add_argument("--url", default=URL_PADRAO)
    parser.add_argument("--sha256-planilha", dest="sha256_planilha", default=SHA256_PADRAO)
    args = parser.parse_args()
    if not args.csv.is_file():
        falhar(f"{args.csv} not found")
    linhas = ler_linhas(args.csv)
    sha256_csv = hashlib.sha256(args.csv.read_bytes()).hexdigest()
    escrever(args.saida, linhas, args, sha256_csv)
    print(f"{len(linhas)} keys written to {args.saida}")


if __name__ == "__main__":
    main()
