"""Package server stand-in: serves package files by name, for GET and HEAD.

/packages/<name> is DATA/packages/<name>, or <root>/<name> when DATA/package_root holds
a folder (so a large package built once is served without a copy). Slow, cut-off,
unannounced or wrongly announced answers come from the scenario.
"""
import os

from stand_in import Response


def register(app):
    @app.route("*", r"/packages/([A-Za-z0-9._-]+)")
    def package(app, request):
        name = request.path.rsplit("/", 1)[1]
        root = app.path_in_data("packages")
        root_file = app.path_in_data("package_root")
        if os.path.exists(root_file):
            with open(root_file, encoding="utf-8") as f:
                root = f.read().strip()
        path = os.path.join(root, name)
        if not os.path.isfile(path):
            return Response(404, b"no such package", content_type="text/plain")
        return Response(200, path, content_type="application/octet-stream")
