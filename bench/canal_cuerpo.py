#!/usr/bin/python3
"""The command scheme with the body in another form: encoded bytes, or a Blob of parts.

Candidate channels for large command bodies, against the page-side path in the same run (see
bench/banco_pagina.py), both POSTed to a custom scheme of bench_canales. "bytes" sends the UTF-8
encoding of the JSON text (a Uint8Array from TextEncoder); the transport reads a string body only,
so the helper reads this one with the transport's own piece reader. "blob" sends
`new Blob(['{"nombre":…,"base64":"', texto, '"}'])`, which the engine could move as a Blob; but
its body accessor takes the UI process down (SIGSEGV) on a body that holds a Blob, so the
transport never reads one, and a Blob of parts cannot carry a call at all: with --blob it runs
alone, to show the refusal.

    bench/canal_cuerpo.py [--mib 64] [--corridas 5] [--blob]
"""

import sys

import banco_pagina

LADOS = """
  bytes: async (texto) => {
    const cuerpo = new TextEncoder().encode(JSON.stringify({ nombre: NOMBRE, base64: texto }));
    const armado = Date.now();
    const respuesta = await fetch("morvela-banco://localhost/bytes",
                                  { method: "POST", body: cuerpo, cache: "no-store", credentials: "omit" });
    return { armado, ...(await respuesta.json()) };
  },
  blob: async (texto) => {
    const cuerpo = new Blob(['{"nombre":', JSON.stringify(NOMBRE), ',"base64":"', texto, '"}']);
    const armado = Date.now();
    const respuesta = await fetch("morvela-banco://localhost/guardar_archivo",
                                  { method: "POST", body: cuerpo, cache: "no-store", credentials: "omit" });
    return { armado, ...(await respuesta.json()) };
  },
"""

if __name__ == "__main__":
    con_blob = "--blob" in sys.argv
    if con_blob:
        sys.argv.remove("--blob")
    banco_pagina.medir_canales(__doc__, LADOS, ["blob"] if con_blob else ["bytes"])
