#!/usr/bin/python3
"""The command scheme as it is: the saving command's JSON text as a fetch() POST's string body.

Candidate channel for large command bodies, against the page-side path in the same run (see
bench/banco_pagina.py): the page reads a 64 MiB blob as the bridge does and POSTs the JSON text
of `{"nombre": …, "base64": …}` to a custom scheme of bench_canales, whose end takes the body
with the command transport's own reader. Prints where the time goes and the ratio.

    bench/canal_esquema.py [--mib 64] [--corridas 5]
"""

import banco_pagina

LADOS = """
  esquema: async (texto) => {
    const cuerpo = JSON.stringify({ nombre: NOMBRE, base64: texto });
    const armado = Date.now();
    const respuesta = await fetch("morvela-banco://localhost/guardar_archivo",
                                  { method: "POST", body: cuerpo, cache: "no-store", credentials: "omit" });
    return { armado, ...(await respuesta.json()) };
  },
"""

if __name__ == "__main__":
    banco_pagina.medir_canales(__doc__, LADOS, ["esquema"])
