#!/usr/bin/python3
"""Script message handlers with a reply, registered for an isolated world.

Candidate channel for large command bodies, against the page-side path in the same run (see
bench/banco_pagina.py). Only a top-frame script of bench_canales enters the isolated world; the
page's world hands it the JSON text as the detail of a DOM event, and it posts
[its document's origin, the command's path, the text] to the handler, whose answer comes back as
another event. The origin is what the isolated world reads, out of the page's reach.

    bench/canal_mensajes.py [--mib 64] [--corridas 5]
"""

import banco_pagina

LADOS = """
  mensajes: async (texto) => {
    const cuerpo = JSON.stringify({ nombre: NOMBRE, base64: texto });
    const armado = Date.now();
    const respuesta = await new Promise((resolver) => {
      document.addEventListener("morvela-banco:respuesta", (evento) => resolver(JSON.parse(evento.detail)),
                                { once: true });
      document.dispatchEvent(new CustomEvent("morvela-banco:enviar", { detail: cuerpo }));
    });
    return { armado, ...respuesta };
  },
"""

if __name__ == "__main__":
    banco_pagina.medir_canales(__doc__, LADOS, ["mensajes"])
