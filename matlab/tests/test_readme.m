function test_readme(readme, qxdemo)
% The README's MATLAB example runs on the demo recording and prints what
% the demo holds.
  text = fileread(readme);
  at = strfind(text, sprintf('\n## From MATLAB and Octave\n'));
  assert(numel(at) == 1, 'no section "From MATLAB and Octave"');
  section = text(at + 1:end);
  next = strfind(section, sprintf('\n## '));
  section = section(1:next(1));
  blocks = regexp(section, '```matlab\n(.*?)```', 'tokens');
  assert(numel(blocks) == 1, 'one matlab block expected');

  dir = tempname();
  mkdir(dir);
  cleanup = onCleanup(@() remove_dir(dir));
  [status, out] = system(sprintf('"%s" "%s"', qxdemo, dir));
  assert(status == 0, out);
  script = fullfile(dir, 'readme_example.m');
  f = fopen(script, 'w');
  fwrite(f, blocks{1}{1});
  fclose(f);
  here = pwd();
  cd(dir);
  try
    out = evalc('readme_example');
  catch err
    cd(here);
    rethrow(err);
  end
  cd(here);
  lines = strsplit(strtrim(out), "\n");
  assert(lines{1}, '1000 Hz, 90 s');
  assert(lines{2}, 'Oil temperature [°C] 10 Hz, 700 samples');
  assert(lines{3}, '10001 samples from 10 s to 20 s');
  assert(lines{4}, '6 events; operator J. Smith');
  assert(~isempty(regexp(lines{5}, '^[1-9][0-9]* statistics records$', 'once')), lines{5});
end

function remove_dir(dir)
  confirm_recursive_rmdir(false);
  rmdir(dir, 's');
end
