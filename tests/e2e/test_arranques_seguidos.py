"""Many starts in a row against a healthy web application: each one must leave the local page for
the application. A start that stays on the local page although its probe answered true is rare
and depends on timing, so one start proves little; thirty do.

The application's page reports itself through `registrar`, which proves that it runs in window
`main` with the shell's page object; each start is then closed as a user closes it."""

import unittest

import arnes
from arnes import PruebaE2E, Respuesta, esperar, pedir_cierre

ARRANQUES = 30

PAGINA_APP = """<!doctype html><meta charset="utf-8"><title>app</title><script>
window.__CASCARON__.invocar("registrar", { mensaje: "dentro de " + location.href });
</script>"""


class ArranquesSeguidos(PruebaE2E):
    def test_treinta_arranques_con_el_servidor_sano_entran_todos_en_la_aplicacion(self):
        app = self.servir_app()
        app.fijar("/health", Respuesta("ok", tipo="text/plain"))
        app.fijar("/", PAGINA_APP)
        app.fijar("/favicon.ico", Respuesta(b"", estado=204))

        fallidos = []
        for vuelta in range(ARRANQUES):
            cascaron = self.iniciar_cascaron()
            ventana = self.esperar_ventana("Morvela Lite")
            try:
                cascaron.esperar_linea("[cascaron] web: dentro de " + arnes.ORIGEN_APP + "/")
            except AssertionError:
                fallidos.append((vuelta, "\n".join(cascaron.lineas()[-15:])))
                cascaron.detener()
                esperar(lambda: not self.ventanas("Morvela Lite"), mensaje="la ventana cerrada sigue en la pantalla")
                continue
            pedir_cierre(self.pantalla.display, ventana)
            self.assertEqual(cascaron.esperar_fin(), 0, f"arranque {vuelta}")
            # The next start's window is then the only one of that name.
            esperar(lambda: not self.ventanas("Morvela Lite"), mensaje="la ventana cerrada sigue en la pantalla")

        self.assertEqual(fallidos, [], f"{len(fallidos)} de {ARRANQUES} arranques se quedaron en la página local")
        self.assertEqual(len(app.peticiones_a("/")), ARRANQUES)


if __name__ == "__main__":
    unittest.main()
