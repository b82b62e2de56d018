#!/usr/bin/env python3
"""Times datumshift's Python module against pyproj on the same operations, and the Dask path on a
local cluster against the in-process path. Not run by CI; the machine it runs on decides the
figures, so read them as indicative.

    PYTHONPATH=build/python DATUMSHIFT_BASE_DIR=build/demo-data /usr/bin/python3 bench/python_bench.py
    ... --sizes 1e6 --threads 4 --workers 2 --no-dask

Cases: S_JTSK05 (global X, Y, Z to local X, Y, Z; PROJ's helmert +inv), Amersfoort2008 (the
same kinds; PROJ's molobadekas) and DHDN90 with BETA2007, once global to local latitude,
longitude, height (PROJ's inverse hgridshift alone, and datumshift's direct path: the grid shift
alone as well, heights as given) and once
global to local X, Y, Z (direction 0; PROJ's cart inverse, inverse hgridshift, cart). pyproj runs
one Transformer per thread for "all cores".
"""

import argparse
import concurrent.futures
import logging
import os
import sys
import time

import numpy as np

import datumshift

PROJ_DATA = os.environ.get("DATUMSHIFT_PROJ_DATA_DIR", "/usr/share/proj")
BETA2007 = os.path.join(PROJ_DATA, "BETA2007.gsb")
ARCSEC_PER_RAD = 206264.80624709636


def best_of(repeat, run):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def cases():
    import pyproj
    grs80 = pyproj.Transformer.from_pipeline("+proj=cart +ellps=GRS80")

    def cartesian(box, n, seed):
        rng = np.random.default_rng(seed)
        lat, lon = rng.uniform(box[0], box[1], n), rng.uniform(box[2], box[3], n)
        return grs80.transform(lon, lat, rng.uniform(0.0, 900.0, n))

    helmert = ("+proj=helmert +x=572.213 +y=85.334 +z=461.94 +rx=-4.97316164 +ry=-1.52899176"
               " +rz=-5.24836073 +s=3.5378 +convention=coordinate_frame +inv")
    t = np.array([-593.0248, -25.9984, -478.7459])
    r = np.array([-1.9342e-06, 1.6677e-06, -9.1019e-06]) * ARCSEC_PER_RAD
    bessel = pyproj.Transformer.from_pipeline("+proj=cart +a=6377397.155 +rf=299.1528128")
    p = np.array(bessel.transform(5.3876388888888895, 52.15616055555555, 0.0)) - t
    molobadekas = ("+proj=molobadekas +convention=coordinate_frame"
                   f" +x={t[0]!r} +y={t[1]!r} +z={t[2]!r} +rx={r[0]!r} +ry={r[1]!r} +rz={r[2]!r}"
                   f" +s=-4.0725 +px={p[0]!r} +py={p[1]!r} +pz={p[2]!r}")
    hgridshift = ("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad"
                  f" +step +inv +proj=hgridshift +grids={BETA2007}"
                  " +step +proj=unitconvert +xy_in=rad +xy_out=deg")
    cart_shift = ("+proj=pipeline +step +inv +proj=cart +ellps=GRS80"
                  f" +step +inv +proj=hgridshift +grids={BETA2007} +step +proj=cart +ellps=GRS80")
    return [
        # name, datum, keywords, PROJ pipeline, points maker, True when PROJ takes lon, lat
        ("S_JTSK05 xyz", "S_JTSK05", dict(src="global-xyz", dst="local-xyz"), helmert,
         lambda n: cartesian((48.6, 51.0, 12.1, 18.8), n, 1), False),
        ("Amersfoort2008 xyz", "Amersfoort2008", dict(src="global-xyz", dst="local-xyz"), molobadekas,
         lambda n: cartesian((50.8, 53.4, 3.4, 7.1), n, 2), False),
        ("DHDN90 BETA2007 llh", "DHDN90", dict(src="global-llh", dst="local-llh", data_file=BETA2007),
         hgridshift, lambda n: geodetic((47.5, 54.8, 6.0, 14.9), n, 3), True),
        # Direction 0 alone, as bench/proj_compare_bench.cpp compares it: the same three steps
        # on both sides (Cartesian to geodetic, the grid's shift removed, back to Cartesian).
        ("DHDN90 BETA2007 xyz", "DHDN90", dict(src="global-xyz", dst="local-xyz", data_file=BETA2007),
         cart_shift, lambda n: cartesian((47.5, 54.8, 6.0, 14.9), n, 4), False),
    ]


def geodetic(box, n, seed):
    rng = np.random.default_rng(seed)
    return rng.uniform(box[0], box[1], n), rng.uniform(box[2], box[3], n), rng.uniform(0.0, 900.0, n)


def pyproj_run(pipeline, a, b, c, lonlat, threads):
    import pyproj
    transformers = [pyproj.Transformer.from_pipeline(pipeline) for _ in range(threads)]
    bounds = np.linspace(0, len(a), threads + 1).astype(int)

    def part(i):
        s = slice(bounds[i], bounds[i + 1])
        if lonlat:
            return transformers[i].transform(b[s], a[s], c[s])
        return transformers[i].transform(a[s], b[s], c[s])

    if threads == 1:
        return lambda: part(0)
    pool = concurrent.futures.ThreadPoolExecutor(threads)
    return lambda: list(pool.map(part, range(threads)))


def in_process(args):
    rows = []
    for title, name, keywords, pipeline, points, lonlat in cases():
        datum = datumshift.Datum(name)
        for n in args.sizes:
            a, b, c = points(n)
            out = (np.empty(n), np.empty(n), np.empty(n), np.empty(n, dtype=bool))
            for threads in sorted({1, args.threads}):
                ours = best_of(args.repeat, lambda: datum.transform(a, b, c, threads=threads, out=out, **keywords))
                theirs = best_of(args.repeat, pyproj_run(pipeline, a, b, c, lonlat, threads))
                assert out[3].all(), title
                rows.append((title, n, threads, n / ours, n / theirs))
                print(f"{title:22s} {n:>10,d} pts {threads:>3d} thr  datumshift {n / ours / 1e6:8.2f} Mpt/s"
                      f"  pyproj {n / theirs / 1e6:8.2f} Mpt/s  ratio {theirs / ours:5.2f}", flush=True)
    return rows


def _task_count(dask_scheduler):
    return len(dask_scheduler.tasks)


def on_cluster(args):
    import dask.array as da
    import distributed
    import datumshift.dask as dsd
    cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=logging.ERROR)
    client = distributed.Client(cluster)
    try:
        for title, name, keywords, _, points, _ in cases():
            datum = datumshift.Datum(name)
            for n in args.sizes:
                a, b, c = points(n)
                chunk = max(n // (4 * args.workers), 1)
                inputs = [client.persist(da.from_array(v, chunks=chunk)) for v in (a, b, c)]
                distributed.wait(inputs)
                serial = best_of(args.repeat, lambda: datum.transform(a, b, c, **keywords))
                threaded = best_of(args.repeat, lambda: datum.transform(a, b, c, threads=args.workers, **keywords))

                # The keys of a transformation are the same every time: each run starts once
                # the previous one's results are gone from the cluster, and a first, untimed run
                # lets the workers load the library and check the file.
                def run():
                    outputs = client.persist(list(dsd.transform(name, *inputs, **keywords)))
                    distributed.wait(outputs)
                    return outputs

                def clear(outputs):
                    client.cancel(outputs)
                    while client.run_on_scheduler(_task_count) > baseline:
                        time.sleep(0.01)

                baseline = client.run_on_scheduler(_task_count)
                clear(run())
                cluster_time = float("inf")
                for _ in range(args.repeat):
                    start = time.perf_counter()
                    outputs = run()
                    cluster_time = min(cluster_time, time.perf_counter() - start)
                    clear(outputs)
                    del outputs
                ideal = serial / args.workers
                print(f"{title:22s} {n:>10,d} pts  in-process 1 thr {n / serial / 1e6:7.2f} Mpt/s,"
                      f" {args.workers} thr {n / threaded / 1e6:7.2f} Mpt/s;"
                      f" cluster {args.workers} workers {n / cluster_time / 1e6:7.2f} Mpt/s"
                      f" (overhead {1e3 * (cluster_time - ideal):7.1f} ms,"
                      f" {100 * (cluster_time / ideal - 1):5.0f} % over 1 thr / {args.workers})", flush=True)
                del inputs
    finally:
        client.close()
        cluster.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="1e6,1e7", help="numbers of points, comma-separated")
    parser.add_argument("--threads", type=int, default=os.cpu_count(), help="the 'all cores' count")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--repeat", type=int, default=3, help="runs per figure; the best is kept")
    parser.add_argument("--no-dask", action="store_true", help="leave out the cluster")
    args = parser.parse_args()
    args.sizes = [int(float(s)) for s in args.sizes.split(",")]
    if not os.path.exists(BETA2007):
        sys.exit(f"python_bench: {BETA2007} is missing (Debian: proj-data)")
    in_process(args)
    if not args.no_dask:
        on_cluster(args)


if __name__ == "__main__":
    main()
