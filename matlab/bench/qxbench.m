function ratio = qxbench(baseline, file, repeats)
% QXBENCH  Reads 20 million samples of one channel with their times through
% qxread and through the C interface (the program read_baseline, which also
% writes the recording once), alternately in the same run, and prints the
% medians and their ratio. Both read into newly allocated arrays, as a
% result must be; the C read into reused arrays is printed for scale.
%
%   qxbench('build/matlab/bench/read_baseline', '/tmp/qx_mex_bench.dat')
  if nargin < 3
    repeats = 9;
  end
  rec = qxopen(file);
  c = zeros(repeats, 1);
  m = zeros(repeats, 1);
  for k = 1:repeats
    [status, out] = system(sprintf('"%s" "%s" 1', baseline, file));
    if status ~= 0
      error('qx:Bench', 'the baseline failed: %s', out);
    end
    r = sscanf(out, '%f');
    c(k) = r(2);
    tic;
    [t, v] = qxread(rec, 'Signal');
    m(k) = toc;
    assert(numel(v) == r(1) && numel(t) == r(1));
    clear t v;
  end
  ratio = median(m) / median(c);
  fprintf('%d samples with times: qxread %.3f s, C interface %.3f s (medians of %d), ratio %.3f\n', ...
          r(1), median(m), median(c), repeats, ratio);
  % For scale: the C read into arrays allocated once and reused.
  [status, out] = system(sprintf('"%s" "%s" %d warm', baseline, file, repeats));
  if status == 0
    w = sscanf(out, '%f');
    fprintf('C interface into reused arrays: %.3f s\n', w(2));
  end
end
