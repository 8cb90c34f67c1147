"""Version service stand-in: answers the installer's version request.

The answer is DATA/version.json as a test wrote it (any bytes: a test may write broken
JSON on purpose); without that file the service answers 404.
"""
import os

from stand_in import Response


def register(app):
    @app.route("GET", r"/brenvik/desktop/get_latest_version")
    def latest_version(app, request):
        path = app.path_in_data("version.json")
        if not os.path.exists(path):
            return Response(404, b"no version.json", content_type="text/plain")
        with open(path, "rb") as f:
            return Response(200, f.read())
